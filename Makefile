# Every target does its own set-up on a fresh Debian 12 machine (as root).
SHELL := /bin/bash
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=

# Debian packages the project builds, tests and demonstrates with.
PACKAGES := g++ cmake ninja-build pkg-config clang-format \
	libsimdjson-dev nlohmann-json3-dev libpng-dev zlib1g-dev libssl-dev libxcb1-dev \
	qt6-base-dev fonts-noto-cjk libgtest-dev libgmock-dev libbenchmark-dev libisal-dev \
	xvfb xclip xauth chromium firefox-esr firefox-esr-l10n-ja python3 clang libclang-rt-14-dev \
	libwayland-dev libwayland-bin sway wl-clipboard xwayland wtype iproute2 \
	dpkg-dev desktop-file-utils lintian librsvg2-bin xdotool x11-apps x11-utils netpbm ccache nodejs \
	at-spi2-core dbus-daemon dbus-x11 python3-pyatspi gir1.2-atspi-2.0

.PHONY: setup build test demo bench bench-browser reliability fuzz format format-check clean package xpi

setup:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		export DEBIAN_FRONTEND=noninteractive; \
		apt-get update -qq && apt-get install -y -qq --no-install-recommends $$missing; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD)

test: build
	tests/with-display ctest --test-dir $(BUILD) --output-on-failure -j2

demo: build
	@tools/demo.sh $(BUILD)

# The reliability campaigns in their long form, ending with one table (docs/RELIABILITY.md).
reliability: build
	tests/with-display tests/reliability/run_campaigns.sh $(BUILD)

# libFuzzer targets in a clang build folder of their own; FUZZ_SECONDS per target.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: setup
	@[ -f $(FUZZ_BUILD)/build.ninja ] || CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMENSNAP_FUZZ=ON -DLUMENSNAP_SANITIZE=ON \
		-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
	tests/fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Whole batches A, B and C through the built host against the true floor and the
# single-threaded limit; see bench/RESULTS.md.
bench: build
	tests/with-display $(BUILD)/bench/batch/batch_bench --batches $(BUILD)/bench-batches --runs 5

# The Linux desktop edition as a Debian package, release-marked, for the extension
# EXTENSION_ID (32 letters a-p; the build setting's default when left empty, even in a
# build folder configured before for another).
# Debian's usual hardening is in every build that is not sanitized (cmake/Settings.cmake).
PACKAGE_BUILD ?= build-package
EXTENSION_ID ?=
# EXTENSION_KEY (the extension's private key, PEM): the package also carries the signed
# extension that the browsers install by themselves, and the ID is the key's.
EXTENSION_KEY ?=
ifneq ($(EXTENSION_KEY),)
override EXTENSION_KEY := $(abspath $(EXTENSION_KEY))
override EXTENSION_ID := $(shell openssl pkey -in '$(EXTENSION_KEY)' -pubout -outform DER | \
	sha256sum | cut -c1-32 | tr 0-9a-f a-p)
endif
package: setup
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DLUMENSNAP_LAYOUT=linux -DLUMENSNAP_PRODUCTION=ON -DLUMENSNAP_DISTRIBUTION_READY=ON \
		-DLUMENSNAP_BENCH=OFF $(if $(EXTENSION_ID),-DLUMENSNAP_EXTENSION_ID=$(EXTENSION_ID),-ULUMENSNAP_EXTENSION_ID) \
		$(CMAKE_FLAGS)
	cmake --build $(PACKAGE_BUILD) --target lumensnap_helper
	EXTENSION_KEY='$(EXTENSION_KEY)' tools/package_deb.sh $(PACKAGE_BUILD)

# The extension's "Copy" of 40 screenshots with the host and with a do-nothing host.
bench-browser: build
	env -u DISPLAY tests/with-display python3 bench/browser/browser_bench.py \
		--installer $(BUILD)/tests/e2e/install-host-for-browser \
		--null-host $(BUILD)/bench/browser/null_native_host \
		--extension extension

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# Fails on any tracked source that clang-format would change.
format-check: setup
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

# The extension as a Firefox package, $(BUILD)/lumensnap-firefox.xpi, to be signed at Mozilla's
# add-on site (README: "Firefox: signing the extension"). The folder's files, as shipped.
xpi:
	mkdir -p $(BUILD)
	rm -f $(BUILD)/lumensnap-firefox.xpi
	cd extension && python3 -m zipfile -c $(abspath $(BUILD))/lumensnap-firefox.xpi *
	@echo "$(BUILD)/lumensnap-firefox.xpi"

clean:
	rm -rf $(BUILD)
