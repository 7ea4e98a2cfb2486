# Build settings shared by both programs; they end up in one generated header.
set(LUMENSNAP_EXTENSION_ID "fpbhanlmhnngbkpllodcfibnckeknfnd" CACHE STRING
    "Identifier of the one browser extension allowed to start the host (32 letters a-p)")
set(LUMENSNAP_FIREFOX_ADDON_ID "lumensnap@lumensnap.example" CACHE STRING
    "Firefox add-on ID of the extension allowed to start the host (Linux edition)")
set(LUMENSNAP_HOST_NAME "com.lumensnap.bridge" CACHE STRING "Native-messaging host name")
set(LUMENSNAP_SUPPORT_EMAIL "support@lumensnap.example" CACHE STRING
    "Support address shown by the installer")
option(LUMENSNAP_PRODUCTION "Production build (written into release.json)" OFF)
option(LUMENSNAP_DISTRIBUTION_READY "Marked for distribution (written into release.json)" OFF)
option(LUMENSNAP_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(LUMENSNAP_BENCH "Build the benchmarks under bench/" ON)
set(LUMENSNAP_LAYOUT "linux" CACHE STRING
    "Where files live and which platform words are used: macos (the reference) or linux")
set_property(CACHE LUMENSNAP_LAYOUT PROPERTY STRINGS macos linux)

if(NOT LUMENSNAP_EXTENSION_ID MATCHES "^[a-p]+$")
  message(FATAL_ERROR "LUMENSNAP_EXTENSION_ID must consist of letters a-p")
endif()
string(LENGTH "${LUMENSNAP_EXTENSION_ID}" _id_length)
if(NOT _id_length EQUAL 32)
  message(FATAL_ERROR "LUMENSNAP_EXTENSION_ID must be 32 letters long")
endif()

# Firefox's two forms of add-on ID: name@domain, or a GUID in braces.
string(LENGTH "${LUMENSNAP_FIREFOX_ADDON_ID}" _addon_id_length)
if(NOT LUMENSNAP_FIREFOX_ADDON_ID MATCHES "^[A-Za-z0-9._-]*@[A-Za-z0-9._-]+$" AND
   NOT (LUMENSNAP_FIREFOX_ADDON_ID MATCHES "^{[0-9a-fA-F-]+}$" AND _addon_id_length EQUAL 38))
  message(FATAL_ERROR "LUMENSNAP_FIREFOX_ADDON_ID must be an add-on ID: name@domain or {GUID}")
endif()

if(LUMENSNAP_LAYOUT STREQUAL "linux")
  set(LUMENSNAP_LINUX_LAYOUT_VALUE true)
elseif(LUMENSNAP_LAYOUT STREQUAL "macos")
  set(LUMENSNAP_LINUX_LAYOUT_VALUE false)
else()
  message(FATAL_ERROR "LUMENSNAP_LAYOUT must be macos or linux")
endif()

foreach(flag PRODUCTION DISTRIBUTION_READY)
  if(LUMENSNAP_${flag})
    set(LUMENSNAP_${flag}_VALUE true)
  else()
    set(LUMENSNAP_${flag}_VALUE false)
  endif()
endforeach()

set(LUMENSNAP_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
foreach(header build_config layout_config release_flags)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${header}.h.in
                 ${LUMENSNAP_GENERATED_DIR}/lumensnap/${header}.h @ONLY)
endforeach()

add_library(lumensnap_settings INTERFACE)
target_include_directories(lumensnap_settings INTERFACE
    ${LUMENSNAP_GENERATED_DIR} ${CMAKE_SOURCE_DIR})
target_compile_options(lumensnap_settings INTERFACE -Wall -Wextra)
# CI turns warnings into errors, so that the build stays clean.
option(LUMENSNAP_WERROR "Treat compiler warnings as errors" OFF)
if(LUMENSNAP_WERROR)
  target_compile_options(lumensnap_settings INTERFACE -Werror)
endif()

if(LUMENSNAP_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
else()
  # Debian's usual hardening, as dpkg-buildflags gives it, in every build that is not
  # sanitized: the package build then compiles each source exactly as a plain build does, and
  # ccache serves it what another build folder compiled. Fortification needs optimisation.
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2> -fstack-protector-strong
                      -fstack-clash-protection -fcf-protection)
  add_link_options(-Wl,-z,relro,-z,now)
endif()
