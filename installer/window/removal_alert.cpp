#include "installer/window/removal_alert.h"

#include <QPushButton>

#include "installer/window/window_texts.h"

namespace lumensnap::window {
namespace {

constexpr Localized message{"Remove this user’s Lumensnap Helper?",
                            "このユーザーのLumensnap Helperを削除しますか？"};
constexpr Localized informative{
    "Close Chrome first. Only the owned registration, executable and receipt are removed. "
    "Cached PNGs and your development installation remain.",
    "先にChromeを終了してください。所有する登録・実行ファイル・管理情報だけを削除します。"
    "PNGキャッシュと開発用の導入は残します。"};
constexpr Localized confirm{"Remove Helper", "Helperを削除"};
constexpr Localized cancel{"Cancel", "キャンセル"};

QString pick(const Localized& text, bool japanese) {
    return QString::fromUtf8(japanese ? text.japanese : text.english);
}

}  // namespace

std::unique_ptr<QMessageBox> removalAlert(bool japanese, QWidget* parent) {
    auto alert = std::make_unique<QMessageBox>(parent);
    alert->setWindowTitle(QString::fromUtf8(texts::title));
    alert->setIcon(QMessageBox::Warning);
    alert->setText(pick(message, japanese));
    alert->setInformativeText(pick(informative, japanese));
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
