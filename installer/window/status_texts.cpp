#include "installer/window/status_texts.h"

#include <array>
#include <string_view>

namespace lumensnap::window {
namespace {

struct StatusRow {
    std::string_view state;
    Localized headline;
    Localized detail;
    bool showsDiagnostic;
};

// The last row answers every word the others do not know.
constexpr std::array<StatusRow, 6> rows{{
    {"installed",
     {"Installed · verify the Chrome connection next", "導入済み · 次にChromeの接続を確認"},
     {"Installation integrity matches its receipt. In Lumensnap, choose Check connection. This "
      "app does not test copying.",
      "導入ファイルの整合性を確認しました。Lumensnap拡張で「接続を確認」を選んでください。"
      "このアプリではコピー動作を試験しません。"},
     false},
    {"notInstalled",
     texts::notInstalledHeadline,
     {"Use the official signed Helper to install, then check the connection in Chrome. PNG "
      "downloads do not require Helper.",
      "正式に署名されたHelperで導入し、Chromeで接続を確認してください。PNG保存にはHelperは不要"
      "です。"},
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
     {"Keep existing files. Close Chrome, review the details below and contact support if "
      "needed. Do not remove files by hand.\nDetails: ",
      "既存ファイルを保持してください。Chromeを終了して下の詳細を確認し、必要ならお問い合わせ"
      "ください。ファイルを手動削除しないでください。\n詳細："},
     true},
    {"",
     {"Check installation", "導入状態を確認"},
     {"Choose Check status to inspect this user’s installation without reading the clipboard.",
      "「状態を確認」で、このユーザーの導入状態を調べます。クリップボードは読み取りません。"},
     false},
}};

QString pick(const Localized& text, bool japanese) {
    return QString::fromUtf8(japanese ? text.japanese : text.english);
}

}  // namespace

StatusTexts statusTexts(const QString& state, bool japanese, const QString& diagnostic,
                        const QStringList& registeredBrowsers) {
    const QByteArray word = state.toUtf8();
    const StatusRow* row = &rows.back();
    for (const StatusRow& candidate : rows) {
        if (&candidate != &rows.back() &&
            std::string_view(word.constData(), word.size()) == candidate.state) {
            row = &candidate;
            break;
        }
    }
    StatusTexts result{pick(row->headline, japanese), pick(row->detail, japanese)};
    if (row->showsDiagnostic) result.detail += diagnostic;
    if (row->state == "installed" && !registeredBrowsers.isEmpty()) {
        result.detail = pick(texts::registeredPrefix, japanese) +
                        registeredBrowsers.join(pick(texts::registeredSeparator, japanese)) +
                        pick(texts::registeredEnding, japanese) + u'\n' + result.detail;
    }
    return result;
}

QString stateForStatusText(const QString& statusText) {
    return statusText.startsWith(QStringLiteral("Not installed"), Qt::CaseSensitive)
               ? QStringLiteral("notInstalled")
               : QStringLiteral("installed");
}

}  // namespace lumensnap::window
