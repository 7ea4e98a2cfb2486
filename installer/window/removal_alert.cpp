#include "installer/window/removal_alert.h"

#include <QPushButton>

#include "installer/window/window_texts.h"

namespace lumensnap::window {
namespace {

constexpr Localized message{"Remove this user’s Lumensnap Helper?",
                            "このユーザーのLumensnap Helperを削除しますか？"};
constexpr Localized beforeBrowser{"Close ", "先に"};
constexpr Localized afterBrowser{
    " first. Only the owned registration, executable and receipt are removed. Cached PNGs and "
    "your development installation remain.",
    "を終了してください。所有する登録・実行ファイル・管理情報だけを削除します。PNGキャッシュと"
    "開発用の導入は残します。"};
constexpr Localized confirm{"Remove Helper", "Helperを削除"};
constexpr Localized cancel{"Cancel", "キャンセル"};

QString pick(const Localized& text, bool japanese) {
    return QString::fromUtf8(japanese ? text.japanese : text.english);
}

QString word(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "Chrome", "Chrome and Chromium", "Chrome, Chromium and Brave"; "Chrome、Chromium".
QString browsersToClose(const QStringList& browsers, bool japanese) {
    if (browsers.isEmpty())
        return word(japanese ? layout::browserJapanese : layout::browserEnglish);
    if (japanese) return browsers.join(QStringLiteral("、"));
    if (browsers.size() == 1) return browsers.front();
    return browsers.first(browsers.size() - 1).join(QStringLiteral(", ")) +
           QStringLiteral(" and ") + browsers.back();
}

}  // namespace

std::unique_ptr<QMessageBox> removalAlert(bool japanese, QWidget* parent,
                                          const QStringList& registeredBrowsers) {
    auto alert = std::make_unique<QMessageBox>(parent);
    alert->setWindowTitle(QString::fromUtf8(texts::title));
    alert->setIcon(QMessageBox::Warning);
    alert->setText(pick(message, japanese));
    alert->setInformativeText(pick(beforeBrowser, japanese) +
                              browsersToClose(registeredBrowsers, japanese) +
                              pick(afterBrowser, japanese));
    QPushButton* first = alert->addButton(pick(confirm, japanese), QMessageBox::AcceptRole);
    QPushButton* second = alert->addButton(pick(cancel, japanese), QMessageBox::RejectRole);
    alert->setDefaultButton(first);
    alert->setEscapeButton(second);
    return alert;
}

bool confirmsRemoval(const QMessageBox& alert) {
    // The first button is the default one; Escape and closing answer with "Cancel".
    return alert.clickedButton() != nullptr && alert.clickedButton() == alert.defaultButton();
}

}  // namespace lumensnap::window
