/*
 * Turns a state word, such as "installed" or "error", into the headline and detail of the status
 * box in one language. rowFor finds a constant row of texts for the word; statusTexts copies them
 * and adds what the facts tell, in a fixed order: the change, the line of registered browsers in
 * front, the sandboxed browsers, those that go through the portal, and the diagnostic at the very
 * end. stateForStatusText goes the other way, from the opening words of a status text to a state
 * word. The functions keep no state between calls.
 */
#include "installer/window/status_texts.h"

#include <array>
#include <string_view>

#include "layout/platform_layout.h"

namespace lumensnap::window {
namespace {

// The key is compared exactly, and a row with showsDiagnostic set must end its detail with the
// "Details: " opening in both languages, as the diagnostic is appended straight to it.
struct StatusRow {
    std::string_view state;
    Localized headline;
    Localized detail;
    bool showsDiagnostic;
};

namespace statusPieces {
using namespace std::string_view_literals;
// joinedText sets the layout's browser word between two pieces: "browser" gives "Installed ·
// verify the browser connection next", and "Chrome" gives "Installed · verify the Chrome
// connection next". The pieces hold the spaces around the word where English needs them.
inline constexpr auto installedBeforeBrowser = "Installed · verify the "sv;
inline constexpr auto installedAfterBrowser = " connection next"sv;
inline constexpr auto installedJapaneseBeforeBrowser = "導入済み · 次に"sv;
inline constexpr auto installedJapaneseAfterBrowser = "の接続を確認"sv;
inline constexpr auto notInstalledBeforeBrowser =
    "Use the official signed Helper to install, then check the connection in "sv;
inline constexpr auto notInstalledAfterBrowser = ". PNG downloads do not require Helper."sv;
inline constexpr auto notInstalledJapaneseBeforeBrowser = "正式に署名されたHelperで導入し、"sv;
inline constexpr auto notInstalledJapaneseAfterBrowser =
    "で接続を確認してください。PNG保存にはHelperは不要です。"sv;
inline constexpr auto errorBeforeBrowser = "Keep existing files. Close "sv;
inline constexpr auto errorAfterBrowser =
    ", review the details below and contact support if needed. Do not remove files by "
    "hand.\nDetails: "sv;
inline constexpr auto errorJapaneseBeforeBrowser = "既存ファイルを保持してください。"sv;
inline constexpr auto errorJapaneseAfterBrowser =
    "を終了して下の詳細を確認し、必要ならお問い合わせください。ファイルを手動削除しないでくだ"
    "さい。\n詳細："sv;
}  // namespace statusPieces

// Shared by the "installed" row and the "updated" state, which gets it on a line of its own in
// statusTexts.
constexpr Localized installedDetail{
    "Installation integrity matches its receipt. In Lumensnap, choose Check connection. This "
    "app does not test copying.",
    "導入ファイルの整合性を確認しました。Lumensnap拡張で「接続を確認」を選んでください。"
    "このアプリではコピー動作を試験しません。"};

// The reference's rows; the last row answers every word the others do not know.
constexpr std::array<StatusRow, 6> rows{{
    {"installed",
     {joinedText<statusPieces::installedBeforeBrowser, layout::browserModifierEnglish,
                 statusPieces::installedAfterBrowser>,
      joinedText<statusPieces::installedJapaneseBeforeBrowser, layout::browserJapanese,
                 statusPieces::installedJapaneseAfterBrowser>},
     installedDetail,
     false},
    {"notInstalled",
     texts::notInstalledHeadline,
     {joinedText<statusPieces::notInstalledBeforeBrowser, layout::browserEnglish,
                 statusPieces::notInstalledAfterBrowser>,
      joinedText<statusPieces::notInstalledJapaneseBeforeBrowser, layout::browserJapanese,
                 statusPieces::notInstalledJapaneseAfterBrowser>},
     false},
    {"removed",
     {"Helper registration removed", "Helperの登録を削除しました"},
     {"PNG downloads still work. Cached PNGs were kept for pending pastes.",
      "PNG保存は引き続き利用できます。貼付待ちのPNGは保持しました。"},
     false},
    {"packageError",
     {"Helper package could not be verified", "Helperパッケージを確認できません"},
     {"Do not install this copy. Get a fresh official Helper.\nDetails: ",
      "このコピーは導入せず、正式Helperを再入手してください。\n詳細："},
     true},
    {"error",
     {"The operation could not finish", "操作を完了できませんでした"},
     {joinedText<statusPieces::errorBeforeBrowser, layout::browserEnglish,
                 statusPieces::errorAfterBrowser>,
      joinedText<statusPieces::errorJapaneseBeforeBrowser, layout::browserJapanese,
                 statusPieces::errorJapaneseAfterBrowser>},
     true},
    {"",
     {"Check installation", "導入状態を確認"},
     {"Choose Check status to inspect this user’s installation without reading the clipboard.",
      "「状態を確認」で、このユーザーの導入状態を調べます。クリップボードは読み取りません。"},
     false},
}};

// The Linux edition's own states: a host that is not this release's, and an update just made.
// Their details are completed with the change (see statusTexts).
constexpr std::array<StatusRow, 2> updateRows{{
    {"updateReady",
     {"Update ready · press Install / Update", "更新があります · 「導入・更新」を押してください"},
     {"The installed host is not the one this Helper carries",
      "導入済みのホストは、このHelperが持つものと異なります"},
     false},
    {"updated",
     {"Updated · verify the browser connection next", "更新しました · 次にブラウザーの接続を確認"},
     {"Host updated", "ホストを更新しました"},
     false},
}};
// The change in brackets after those details, when it is known (a preview knows none).
constexpr Localized changeOpening{" (", "（"};
constexpr Localized changeClosing{")", "）"};
// The row's detail has no full stop, so this ending brings it, and the sentence closes properly
// with or without the bracketed change.
constexpr Localized updateReadyEnding{
    ". Install / Update replaces it; the browsers stay registered.",
    "。「導入・更新」で置き換えます。ブラウザーの登録はそのまま残ります。"};
constexpr Localized updatedEnding{".", "。"};

constexpr Localized sandboxedPrefix{"Cannot use Lumensnap: ", "Lumensnapを使えないブラウザー："};
constexpr Localized sandboxedAdvice{
    ". Snap and Flatpak browsers run in a sandbox that cannot start the Lumensnap host, so "
    "nothing was registered for them. To copy screenshots together, use Firefox, Chrome or "
    "Chromium installed from a .deb package; PNG downloads work in every browser.",
    "。snapやFlatpakのブラウザーはサンドボックスの中で動き、Lumensnapのホストを起動できないた"
    "め、登録していません。まとめてコピーするには、.debパッケージで入れたFirefox、Chromeか"
    "Chromiumを使ってください。PNG保存はどのブラウザーでも使えます。"};
// Ubuntu's snap Firefox asks the desktop's portal to start the host outside the snap; the
// portal reads the registration in ~/.mozilla, which Install writes for every Firefox.
constexpr Localized portalEnding{
    ": on Ubuntu it reaches Lumensnap through the desktop's WebExtensions portal, which reads "
    "the Firefox registration and asks once for your permission; where the portal lacks that "
    "(Debian 12), use Firefox installed from a .deb package.",
    "：UbuntuではデスクトップのWebExtensionsポータルがFirefoxの登録を読み、一度だけ許可を"
    "求めてからLumensnapを起動します。その機能のないポータル（Debian 12）では、.debパッケージ"
    "で入れたFirefoxを使ってください。"};

QString pick(const Localized& text, bool japanese) {
    return QString::fromUtf8(japanese ? text.japanese : text.english);
}

// The reference points into a constant table, so it stays valid after the call. A word without a
// row gets the last row.
const StatusRow& rowFor(const QString& state) {
    const QByteArray word = state.toUtf8();
    const std::string_view wanted(word.constData(), static_cast<std::size_t>(word.size()));
    // Without this layout flag "updateReady" and "updated" are unknown words and end at the
    // neutral prompt.
    if (layout::tellsUpdateReady) {
        for (const StatusRow& candidate : updateRows) {
            if (wanted == candidate.state) return candidate;
        }
    }
    for (const StatusRow& candidate : rows) {
        // The last row is left out by its address, not its key, because it is the fallback; new
        // rows must go before it.
        if (&candidate != &rows.back() && wanted == candidate.state) return candidate;
    }
    return rows.back();
}

}  // namespace

QString describeChange(const HostChange& change, bool japanese) {
    const QString arrow = QStringLiteral(" → ");
    if (change.fromVersion != change.toVersion)
        return (japanese ? QStringLiteral("版 ") : QStringLiteral("version ")) +
               change.fromVersion + arrow + change.toVersion;
    // Equal versions would show no difference, so two builds of one version are told apart by the
    // first 12 characters of their digests; a shorter digest is shown whole.
    return (japanese ? QStringLiteral("ホスト ") : QStringLiteral("host ")) +
           change.fromDigest.left(12) + arrow + change.toDigest.left(12);
}

StatusTexts statusTexts(const QString& state, bool japanese, const QString& diagnostic,
                        const InstallationFacts& facts) {
    // Everything below tests row.state and not the word passed in, so a word that fell back to the
    // neutral prompt gets no additions.
    const StatusRow& row = rowFor(state);
    StatusTexts result{pick(row.headline, japanese), pick(row.detail, japanese),
                       row.showsDiagnostic};
    // A default HostChange, with all four strings empty, means that the change is not known, and
    // the brackets are left out.
    const bool changeKnown = facts.change != HostChange{};
    if (row.state == "updateReady" || row.state == "updated") {
        if (changeKnown)
            result.detail += pick(changeOpening, japanese) +
                             describeChange(facts.change, japanese) + pick(changeClosing, japanese);
        if (row.state == "updateReady") {
            result.detail += pick(updateReadyEnding, japanese);
        } else {
            // An update from 0.4.0 to 0.4.2 reads "Host updated (version 0.4.0 → 0.4.2)." with the
            // installed detail on the next line.
            result.detail +=
                pick(updatedEnding, japanese) + u'\n' + pick(installedDetail, japanese);
        }
    }
    if ((row.state == "installed" || row.state == "updated") &&
        !facts.registeredBrowsers.isEmpty()) {
        // Put in front once the change has been added, so that "Registered for Chrome, Firefox."
        // is the first line.
        result.detail = pick(texts::registeredPrefix, japanese) +
                        facts.registeredBrowsers.join(pick(texts::registeredSeparator, japanese)) +
                        pick(texts::registeredEnding, japanese) + u'\n' + result.detail;
    }
    // The sandbox lines are kept off failures, a removal and the neutral prompt; thus nothing
    // slips in between "Details: " and the diagnostic.
    const bool reachedByCheckOrInstall = row.state == "installed" || row.state == "updated" ||
                                         row.state == "updateReady" || row.state == "notInstalled";
    if (reachedByCheckOrInstall && !facts.sandboxedBrowsers.isEmpty()) {
        result.detail += u'\n' + pick(sandboxedPrefix, japanese) +
                         facts.sandboxedBrowsers.join(pick(texts::registeredSeparator, japanese)) +
                         pick(sandboxedAdvice, japanese);
    }
    if (reachedByCheckOrInstall && !facts.portalBrowsers.isEmpty()) {
        result.detail += u'\n' +
                         facts.portalBrowsers.join(pick(texts::registeredSeparator, japanese)) +
                         pick(portalEnding, japanese);
    }
    if (row.showsDiagnostic) {
        // Must stay the last addition: the diagnostic is found by counting its length back from
        // the end of the detail.
        result.detail += diagnostic;
        result.diagnosticLength = diagnostic.size();
    }
    return result;
}

// Knows only the English openings. Any other text, an error message included, comes out as
// "installed", so a caller has to tell failures apart first.
QString stateForStatusText(const QString& statusText) {
    if (statusText.startsWith(QStringLiteral("Not installed"), Qt::CaseSensitive))
        return QStringLiteral("notInstalled");
    if (layout::tellsUpdateReady &&
        statusText.startsWith(QStringLiteral("Update ready"), Qt::CaseSensitive))
        return QStringLiteral("updateReady");
    return QStringLiteral("installed");
}

}  // namespace lumensnap::window
