// Where the programs keep their files and which platform words the window
// uses. The Linux desktop edition ("linux", the default build) follows the XDG
// base directories and the browsers' Linux folders; the reference layout
// ("macos") keeps the reference paths and texts exactly. This is the one place that knows the
// difference: every other file asks it and never branches on the layout itself.
#pragma once

#include <array>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lumensnap/layout_config.h"

namespace lumensnap::layout {

inline constexpr bool linuxDesktop = build::linuxLayout;

// A folder that the layout places below the home. On the Linux desktop it is
// an XDG base directory: the variable names it when it holds an absolute path
// inside the home, and a missing base folder is created 0700 (the XDG rule).
// In the reference layout every such folder must already exist.
struct BaseFolder {
    std::string_view variable;  // empty: no variable is read
    std::string_view fallback;  // relative to the home
    bool createWhenMissing;
};

inline constexpr BaseFolder cacheBase = linuxDesktop ? BaseFolder{"XDG_CACHE_HOME", ".cache", true}
                                                     : BaseFolder{"", "Library/Caches", false};
inline constexpr BaseFolder dataBase = linuxDesktop
                                           ? BaseFolder{"XDG_DATA_HOME", ".local/share", true}
                                           : BaseFolder{"", "Library/Application Support", false};
inline constexpr BaseFolder configBase = linuxDesktop
                                             ? BaseFolder{"XDG_CONFIG_HOME", ".config", true}
                                             : BaseFolder{"", "Library/Application Support", false};

// Below their base folders.
inline constexpr std::string_view cacheRootInBase = "LumensnapStore/Clipboard";
inline constexpr std::string_view installRootInBase = "LumensnapStore/NativeBridge";

// How a manifest names the extension that may start the host: the Chromium family lists
// origins ("allowed_origins"), Firefox add-on IDs ("allowed_extensions").
enum class ManifestForm { chromium, firefox };

// A browser that reads native-messaging manifests from
// <config base>/<configFolder>/NativeMessagingHosts (the Chromium family), or from
// firefoxManifestFolder below the home (Firefox). `always`: registered even when its
// configuration folder does not exist yet.
struct Browser {
    std::string_view name;
    std::string_view configFolder;
    bool always;
    ManifestForm form = ManifestForm::chromium;
};

// Firefox's per-user manifests, below the home whatever XDG_CONFIG_HOME says.
inline constexpr std::string_view firefoxManifestFolder = ".mozilla/native-messaging-hosts";

inline constexpr std::array macBrowsers{Browser{"Chrome", "Google/Chrome", true}};
inline constexpr std::array linuxBrowsers{
    Browser{"Chrome", "google-chrome", true},
    Browser{"Chromium", "chromium", true},
    Browser{"Firefox", "", true, ManifestForm::firefox},
    Browser{"Chrome Beta", "google-chrome-beta", false},
    Browser{"Chrome Dev", "google-chrome-unstable", false},
    Browser{"Brave", "BraveSoftware/Brave-Browser", false},
    Browser{"Edge", "microsoft-edge", false},
    Browser{"Vivaldi", "vivaldi", false},
};

inline constexpr std::span<const Browser> browsers =
    linuxDesktop ? std::span<const Browser>(linuxBrowsers) : std::span<const Browser>(macBrowsers);
inline constexpr std::string_view manifestFolderInConfig = "NativeMessagingHosts";

// Browsers whose sandbox cannot start a host from the home's hidden folders: a snap Chromium
// may not run it at all, and a Flatpak browser runs it inside its own sandbox, which holds
// neither the installed host nor the desktop's clipboard as the host needs it. The Helper names
// those it finds and registers nothing there. `folder` is where the browser keeps its data, below
// the home. `throughPortal`: the snap Firefox of Ubuntu reaches the manifests in
// ~/.mozilla/native-messaging-hosts through the desktop's WebExtensions portal, which starts the
// host outside the snap once the user allows it; Debian's portal has no such interface.
enum class Sandbox { snap, flatpak };
struct SandboxedBrowser {
    std::string_view name;
    std::string_view folder;
    Sandbox sandbox;
    bool throughPortal = false;
};
inline constexpr std::array linuxSandboxedBrowsers{
    SandboxedBrowser{"Chromium", "snap/chromium", Sandbox::snap},
    SandboxedBrowser{"Firefox", "snap/firefox", Sandbox::snap, true},
    SandboxedBrowser{"Firefox", ".var/app/org.mozilla.firefox", Sandbox::flatpak},
    SandboxedBrowser{"Chromium", ".var/app/org.chromium.Chromium", Sandbox::flatpak},
    SandboxedBrowser{"Chrome", ".var/app/com.google.Chrome", Sandbox::flatpak},
    SandboxedBrowser{"Chrome Dev", ".var/app/com.google.ChromeDev", Sandbox::flatpak},
    SandboxedBrowser{"Brave", ".var/app/com.brave.Browser", Sandbox::flatpak},
    SandboxedBrowser{"Edge", ".var/app/com.microsoft.Edge", Sandbox::flatpak},
    SandboxedBrowser{"Vivaldi", ".var/app/com.vivaldi.Vivaldi", Sandbox::flatpak},
};
inline constexpr std::span<const SandboxedBrowser> sandboxedBrowsers =
    linuxDesktop ? std::span<const SandboxedBrowser>(linuxSandboxedBrowsers)
                 : std::span<const SandboxedBrowser>();

// How a batch names its stored images. The reference numbers them ("001.png"). The Linux
// desktop names them for what they are, when the batch began and which batch it was
// ("lumensnap-2026-12-18_12-40-12-c99edb-01.png"): the clipboard hands these names on to
// a folder, a mail or a chat, where numbers alone say nothing and a second batch would
// ask to replace the first one's files.
inline constexpr bool describedImageNames = linuxDesktop;

// The folder below the data base that holds the install root; kept private (0700).
inline constexpr std::string_view storeFolderInBase = "LumensnapStore";

// Whether the receipt lists the manifests it wrote ("manifests", relative to the home). The
// reference receipt has exactly its five keys and one manifest location.
inline constexpr bool receiptListsManifests = linuxDesktop;
// Whether the receipt lists the folders the installation created ("folders"), which
// Uninstall then removes when they are empty. The reference removal leaves every folder.
inline constexpr bool receiptListsFolders = linuxDesktop;
// Whether Check tells an installed host that is not the one this Helper carries (its
// receipt's host digest differs from the release's) as an update that is ready.
inline constexpr bool tellsUpdateReady = linuxDesktop;

// Whether a new batch that would not fit in the cache first removes old batches no longer on
// the clipboard. The reference keeps every complete batch until it expires and refuses instead.
inline constexpr bool fullCacheMakesRoom = linuxDesktop;

// Whether the host also answers Firefox, which starts it with its manifest's path and the add-on
// ID instead of an origin. The reference host knows Chrome's origin alone.
inline constexpr bool acceptsFirefox = linuxDesktop;

inline constexpr std::string_view helloPlatform = linuxDesktop ? "Linux" : "macOS";

// The window's platform words, English and Japanese.
inline constexpr std::string_view thisUserEnglish = linuxDesktop ? "this user" : "this Mac user";
inline constexpr std::string_view thisUserJapanese =
    linuxDesktop ? "このユーザー" : "このMacユーザー";
inline constexpr std::string_view pasteKeys = linuxDesktop ? "Ctrl+V" : "⌘V";
// The user's browser where a text names it: the reference names Chrome, the Linux edition
// "the browser" (its status names the browsers actually registered). English has a noun
// ("Close the browser") and a modifier ("the browser extension").
inline constexpr std::string_view browserEnglish = linuxDesktop ? "the browser" : "Chrome";
inline constexpr std::string_view browserModifierEnglish = linuxDesktop ? "browser" : "Chrome";
inline constexpr std::string_view browserJapanese = linuxDesktop ? "ブラウザー" : "Chrome";
// Japanese lines break only between phrases, never inside a word (ダウンロード).
inline constexpr bool japaneseBreaksBetweenPhrases = linuxDesktop;
// The options a desktop command answers: --help, --version, and a usage error for an option
// without its value. The reference launch options have none of these.
inline constexpr bool commandLineUsage = linuxDesktop;

// The window's keys. The reference: Return presses "Check status" wherever the focus is, and
// the removal alert starts on "Remove Helper". The Linux desktop: Enter presses the focused
// button, and the alert starts on the safe "Cancel", as desktop dialogs there do.
inline constexpr bool enterPressesFocusedButton = linuxDesktop;
inline constexpr bool removalAlertStartsOnCancel = linuxDesktop;

inline constexpr std::string_view cacheFolderShown =
    linuxDesktop ? "~/.cache/LumensnapStore/Clipboard"
                 : "~/Library/Caches/LumensnapStore/Clipboard";

// The base folder's path relative to `home` (an absolute path without a
// trailing slash). A variable is taken only when it is absolute, lies below
// the home and has no "." or ".." part; otherwise the fallback stands.
inline std::string baseFolderInHome(const BaseFolder& base, std::string_view home) {
    if (!base.variable.empty()) {
        const char* value = std::getenv(std::string(base.variable).c_str());
        std::string_view text = value != nullptr ? value : "";
        while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
        const bool below =
            text.size() > home.size() + 1 && text.starts_with(home) && text[home.size()] == '/';
        bool plain = below;
        for (std::size_t start = home.size() + 1; plain && start <= text.size();) {
            const std::size_t end = std::min(text.find('/', start), text.size());
            const std::string_view part = text.substr(start, end - start);
            plain = !part.empty() && part != "." && part != "..";
            start = end + 1;
        }
        if (plain) return std::string(text.substr(home.size() + 1));
    }
    return std::string(base.fallback);
}

}  // namespace lumensnap::layout
