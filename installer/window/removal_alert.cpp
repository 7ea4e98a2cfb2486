#include "installer/window/removal_alert.h"

#include <QLabel>
#include <QPushButton>

#include "installer/window/window_texts.h"
#include "layout/platform_layout.h"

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
// What the alert's warning sign is called for assistive technologies.
constexpr Localized iconName{"Warning", "警告"};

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
    // Where the alert starts, and what Enter presses until the focus moves.
    alert->setDefaultButton(layout::removalAlertStartsOnCancel ? second : first);
    alert->setEscapeButton(second);
    if (auto* icon = alert->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"))) {
        icon->setAccessibleName(pick(iconName, japanese));
    }
    return alert;
}

bool confirmsRemoval(const QMessageBox& alert) {
    // Only "Remove Helper" confirms; Escape and closing answer with "Cancel".
    return alert.clickedButton() != nullptr &&
           alert.buttonRole(alert.clickedButton()) == QMessageBox::AcceptRole;
}

}  // namespace lumensnap::window
