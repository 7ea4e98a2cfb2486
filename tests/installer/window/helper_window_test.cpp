// The installer window built by HelperDelegate under the offscreen platform, with a real
// InstallerCore over a temporary home: start-up, texts in both languages, the status box,
// the buttons and the removal alert.
#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "helper_fixture.h"
#include "installer/core/digest.h"
#include "installer/window/helper_palette.h"
#include "installer/window/label.h"
#include "installer/window/phrase_breaks.h"
#include "installer/window/preview_rendering.h"
#include "installer/window/removal_alert.h"
#include "installer/window/semantic_colours.h"
#include "installer/window/symbol_view.h"

using namespace lumensnap::window;
using lumensnap::window::testing::HelperFixture;

namespace {

// A reference text with the layout's platform words in place of the Mac ones; the reference
// layout's texts come back unchanged.
QString inLayout(QString text) {
    const auto word = [](std::string_view view) {
        return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
    };
    const QString browser = word(lumensnap::layout::browserEnglish);
    const QString modifier = word(lumensnap::layout::browserModifierEnglish);
    return text
        .replace("~/Library/Caches/LumensnapStore/Clipboard",
                 word(lumensnap::layout::cacheFolderShown))
        .replace("this Mac user", word(lumensnap::layout::thisUserEnglish))
        .replace("このMacユーザー", word(lumensnap::layout::thisUserJapanese))
        .replace("⌘V", word(lumensnap::layout::pasteKeys))
        .replace("the Chrome connection", "the " + modifier + " connection")
        .replace("the Chrome extension", "the " + modifier + " extension")
        .replace("Close Chrome", "Close " + browser)
        .replace("in Chrome.", "in " + browser + ".")
        .replace(QRegularExpression("Chrome(?=[の拡接でを])"),
                 word(lumensnap::layout::browserJapanese));
}

// A label's text as it reads: without the word joiners that keep Japanese phrases together.
QString visible(QString text) {
    return text.remove(QChar(wordJoiner));
}

// The status box texts, typed out in both languages.
struct Expected {
    const char* headline;
    const char* detail;
};

const QString installedHeadline = inLayout("Installed · verify the Chrome connection next");
const QString neutralHeadline = "Check installation";
const QString neutralDetail =
    "Choose Check status to inspect this user’s installation without reading the clipboard.";
const QString packageErrorDetail =
    "Do not install this copy. Get a fresh official Helper.\nDetails: ";
const QString errorDetail = inLayout(
    "Keep existing files. Close Chrome, review the details below and contact support if needed. "
    "Do not remove files by hand.\nDetails: ");
const QString errorDetailJapanese = inLayout(
    "既存ファイルを保持してください。Chromeを終了して下の詳細を確認し、必要ならお問い合わせくだ"
    "さい。ファイルを手動削除しないでください。\n詳細：");
const QString foreignFiles =
    "Existing files have no Lumensnap Vedar receipt. Refusing to replace them.";
const QString previewNote =
    "PREVIEW · Installation and removal are disabled. Use the official signed and notarized "
    "release.";
const QString readyNote =
    "Registers Lumensnap Vedar for this Mac user only. Close Chrome before updating or removing. "
    "Your separate development Helper is preserved.";

QList<QLabel*> labelsOf(const HelperDelegate& delegate) {
    return delegate.contentView->findChildren<QLabel*>();
}

// The texts that wrap at the column's wrap width: every label but the language menu's caption.
QList<QLabel*> wrappingLabelsOf(const HelperDelegate& delegate) {
    QList<QLabel*> labels = labelsOf(delegate);
    labels.removeAll(delegate.languageCaption.data());
    return labels;
}

bool showsLabel(const HelperDelegate& delegate, const QString& text) {
    const auto labels = labelsOf(delegate);
    return std::any_of(labels.begin(), labels.end(),
                       [&](const QLabel* label) { return visible(label->text()) == text; });
}

struct Buttons {
    bool install, check, remove;
    bool operator==(const Buttons&) const = default;
};

Buttons buttonsEnabled(const HelperDelegate& delegate) {
    return {delegate.installButton->isEnabled(), delegate.checkButton->isEnabled(),
            delegate.removeButton->isEnabled()};
}

bool isJapaneseScript(char32_t c) {
    return (c >= 0x3000 && c <= 0x30ff) || (c >= 0x4e00 && c <= 0x9fff) ||
           (c >= 0xff00 && c <= 0xffef);
}

// How QCOMPARE prints the matrix.
char* toString(const Buttons& b) {
    return qstrdup(QByteArray("install ") + (b.install ? "on" : "off") + ", check " +
                   (b.check ? "on" : "off") + ", remove " + (b.remove ? "on" : "off"));
}

}  // namespace

class HelperWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<HelperFixture> fixture;

  private slots:
    void init() { fixture = std::make_unique<HelperFixture>(); }
    void cleanup() { fixture.reset(); }

    void opensTheFixedWindow() {
        fixture->writeReadyBundle();
        const auto delegate = fixture->launch({});
        QCOMPARE(fixture->launchStatus, std::nullopt);
        QMainWindow& window = *delegate->window;
        QVERIFY(window.isVisible());
        QCOMPARE(window.windowTitle(), QString("Lumensnap Helper 0.4.2"));
        QCOMPARE(window.size(), QSize(660, 650));
        QCOMPARE(window.minimumSize(), window.maximumSize());
        QCOMPARE(delegate->contentView->size(), QSize(660, 650));
        const QPoint centre = window.screen()->availableGeometry().center();
        // Centred to within the frame the window manager adds.
        QVERIFY((window.frameGeometry().center() - centre).manhattanLength() <= 8);
        QVERIFY(delegate->core);
        QCOMPARE(delegate->state, QString("unknown"));
        QCOMPARE(visible(delegate->output->text()), neutralHeadline);
        QCOMPARE(visible(delegate->detail->text()), neutralDetail);
        QVERIFY(delegate->applicationShouldTerminateAfterLastWindowClosed());
    }

    void languageChoice_data() {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("japanese");
        QTest::newRow("ja-JP preferred") << QStringList{"ja-JP", "en"} << QStringList{} << true;
        QTest::newRow("en-JP preferred") << QStringList{"en-JP", "ja"} << QStringList{} << false;
        QTest::newRow("nothing preferred") << QStringList{} << QStringList{} << false;
        QTest::newRow("ja over English")
            << QStringList{"en-US"} << QStringList{"--language", "ja"} << true;
        QTest::newRow("JA is not ja")
            << QStringList{"ja-JP"} << QStringList{"--language", "JA"} << false;
        QTest::newRow("en over Japanese")
            << QStringList{"ja-JP"} << QStringList{"--language", "en"} << false;
        QTest::newRow("fr gives English")
            << QStringList{"ja-JP"} << QStringList{"--language", "fr"} << false;
        QTest::newRow("first occurrence only")
            << QStringList{"en"} << QStringList{"--language", "ja", "--language", "en"} << true;
        QTest::newRow("last argument changes nothing")
            << QStringList{"ja-JP"} << QStringList{"--language"} << true;
        QTest::newRow("an option as the value")
            << QStringList{"ja-JP"} << QStringList{"--language", "--dark"} << false;
    }
    void languageChoice() {
        QFETCH(QStringList, preferred);
        QFETCH(QStringList, options);
        QFETCH(bool, japanese);
        fixture->writeReadyBundle();
        const auto delegate = fixture->launch(options, preferred);
        QCOMPARE(delegate->japanese, japanese);
        QCOMPARE(delegate->languageMenu->currentIndex(), japanese ? 1 : 0);
        QCOMPARE(delegate->checkButton->text(), japanese ? QString("状態を確認") : "Check status");
    }

    void previewStateOption_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("goodBundle");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("headline");
        QTest::newRow("installed with a working core")
            << QStringList{"--preview-state", "installed"} << true << "installed"
            << installedHeadline;
        QTest::newRow("package error wins")
            << QStringList{"--preview-state", "installed"} << false << "packageError"
            << "Helper package could not be verified";
        QTest::newRow("unknown word shows the prompt")
            << QStringList{"--preview-state", "Installed"} << true << "Installed"
            << neutralHeadline;
        QTest::newRow("last argument changes nothing")
            << QStringList{"--preview-state"} << true << "unknown" << neutralHeadline;
        QTest::newRow("first occurrence only")
            << QStringList{"--preview-state", "removed", "--preview-state", "installed"} << true
            << "removed"
            << "Helper registration removed";
    }
    void previewStateOption() {
        QFETCH(QStringList, options);
        QFETCH(bool, goodBundle);
        QFETCH(QString, state);
        QFETCH(QString, headline);
        if (goodBundle) fixture->writeReadyBundle();
        const auto delegate = fixture->launch(options);
        QCOMPARE(delegate->state, state);
        QCOMPARE(visible(delegate->output->text()), inLayout(headline));
        QCOMPARE(delegate->core != nullptr, goodBundle);
    }

    void statusTexts_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("japanese");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("detail");
        const QString diagnostic = "Cannot inspect destination.";
        QTest::newRow("installed en")
            << "installed" << false << installedHeadline
            << "Installation integrity matches its receipt. In Lumensnap, choose Check "
               "connection. This app does not test copying.";
        QTest::newRow("installed ja")
            << "installed" << true << "導入済み · 次にChromeの接続を確認"
            << "導入ファイルの整合性を確認しました。Lumensnap拡張で「接続を確認」を選んでください"
               "。このアプリではコピー動作を試験しません。";
        QTest::newRow("notInstalled en")
            << "notInstalled" << false << "Not installed for this Mac user"
            << "Use the official signed Helper to install, then check the connection in Chrome. "
               "PNG downloads do not require Helper.";
        QTest::newRow("notInstalled ja")
            << "notInstalled" << true << "このMacユーザーには未導入です"
            << "正式に署名されたHelperで導入し、Chromeで接続を確認してください。PNG保存にはHelper"
               "は不要です。";
        QTest::newRow("removed en")
            << "removed" << false << "Helper registration removed"
            << "PNG downloads still work. Cached PNGs were kept for pending pastes.";
        QTest::newRow("removed ja") << "removed" << true << "Helperの登録を削除しました"
                                    << "PNG保存は引き続き利用できます。貼付待ちのPNGは保持しまし"
                                       "た。";
        QTest::newRow("packageError en")
            << "packageError" << false << "Helper package could not be verified"
            << packageErrorDetail + diagnostic;
        QTest::newRow("packageError ja")
            << "packageError" << true << "Helperパッケージを確認できません"
            << "このコピーは導入せず、正式Helperを再入手してください。\n詳細：" + diagnostic;
        QTest::newRow("error en") << "error" << false << "The operation could not finish"
                                  << errorDetail + diagnostic;
        QTest::newRow("error ja") << "error" << true << "操作を完了できませんでした"
                                  << errorDetailJapanese + diagnostic;
        QTest::newRow("unknown en") << "unknown" << false << neutralHeadline << neutralDetail;
        QTest::newRow("unknown ja")
            << "unknown" << true << "導入状態を確認"
            << "「状態を確認」で、このユーザーの導入状態を調べます。クリップボードは読み取りません"
               "。";
        QTest::newRow("other word") << "ERROR" << false << neutralHeadline << neutralDetail;
        QTest::newRow("empty word") << "" << true << "導入状態を確認"
                                    << "「状態を確認」で、このユーザーの導入状態を調べます。クリッ"
                                       "プボードは読み取りません。";
    }
    void statusTexts() {
        QFETCH(QString, state);
        QFETCH(bool, japanese);
        QFETCH(QString, headline);
        QFETCH(QString, detail);
        fixture->writeReadyBundle();
        const auto delegate = fixture->launch({"--language", japanese ? "ja" : "en"});
        delegate->state = state;
        delegate->diagnostic = "Cannot inspect destination.";
        delegate->updateStatus();
        QCOMPARE(visible(delegate->output->text()), inLayout(headline));
        QCOMPARE(visible(delegate->detail->text()), inLayout(detail));
        // Assistive technologies read the headline's words exactly, without the marks that
        // only steer the drawing's line breaks, with the detail as its description, inside a
        // group named as the status.
        QAccessibleInterface* headlineNode =
            QAccessible::queryAccessibleInterface(delegate->output);
        QCOMPARE(headlineNode->text(QAccessible::Name), inLayout(headline));
        QCOMPARE(headlineNode->text(QAccessible::Description), inLayout(detail));
        QCOMPARE(QAccessible::queryAccessibleInterface(delegate->detail)->text(QAccessible::Name),
                 inLayout(detail));
        QAccessibleInterface* box = headlineNode->parent();
        QCOMPARE(box->role(), QAccessible::Grouping);
        QCOMPARE(box->text(QAccessible::Name),
                 japanese ? QString("導入状態") : "Installation status");
        // Only a diagnostic makes the detail a Tab stop.
        const bool diagnostic = state == "error" || state == "packageError";
        QCOMPARE(bool(delegate->detail->focusPolicy() & Qt::TabFocus), diagnostic);
        QVERIFY(delegate->output->focusPolicy() & Qt::TabFocus);
    }

    void errorWithoutFailureEndsWithThePrefix_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("ending");
        QTest::newRow("en") << "en"
                            << "\nDetails: ";
        QTest::newRow("ja") << "ja"
                            << "\n詳細：";
    }
    void errorWithoutFailureEndsWithThePrefix() {
        QFETCH(QString, language);
        QFETCH(QString, ending);
        const auto delegate = fixture->launch(
            {"--render-preview", "--preview-state", "error", "--language", language});
        QVERIFY(visible(delegate->detail->text()).endsWith(ending));
    }

    // Review renders of a failure take its details from "--preview-diagnostic"; a normal
    // launch ignores the option.
    void previewDiagnosticOnlyInPreviews() {
        const QStringList options{"--preview-state", "error", "--preview-diagnostic", "Disk full."};
        const auto preview = fixture->launch(options + QStringList{"--render-preview"});
        QCOMPARE(visible(preview->detail->text()), errorDetail + "Disk full.");
        fixture->writeReadyBundle();
        const auto normal = fixture->launch(options);
        QCOMPARE(visible(normal->detail->text()), errorDetail);
    }

    void fixedTexts_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("buttons");
        const QString support = QString("Support: ") + lumensnap::build::supportEmail.data() +
                                " · Include versions and error text only.\nHelper 0.4.2 · "
                                "Compatible native protocol implementation 0.4.0";
        QTest::newRow("en")
            << "en"
            << QStringList{"Lumensnap Helper",
                           "Copy several screenshots together, in reading order.",
                           "1  Install for this Mac user\n2  Check the connection in the Chrome "
                           "extension\n3  Capture → Copy → Paste with ⌘V",
                           readyNote,
                           "This app checks installation files, not the Chrome connection. No "
                           "administrator password, clipboard access or network connection is "
                           "needed for "
                           "a status check.",
                           "Private images: ~/Library/Caches/LumensnapStore/Clipboard\nUninstall "
                           "keeps "
                           "PNGs for pending pastes. Replace the clipboard before removing cached "
                           "files. "
                           "Downloads are separate.",
                           support}
            << QStringList{"Install / Update", "Check status", "Uninstall"};
        const QString supportJapanese =
            QString("お問い合わせ：") + lumensnap::build::supportEmail.data() +
            " · 版とエラー文だけをお知らせください。\nHelper 0.4.2 · Native通信実装0.4.0互換";
        QTest::newRow("ja")
            << "ja"
            << QStringList{"Lumensnap Helper",
                           "複数のスクリーンショットを、読み順のまままとめてコピー。",
                           "1  このMacユーザーにインストール\n2  Chrome拡張で接続を確認\n3  撮影 → "
                           "コピー "
                           "→ ⌘Vで貼り付け",
                           "Lumensnap "
                           "StoreをこのMacユーザーだけに登録します。更新・削除前はChromeを終了し"
                           "てください。個人用Helperは別のまま保持します。",
                           "このアプリは導入ファイルを確認します。Chrome接続の確認は拡張で行います"
                           "。状態確"
                           "認に管理者パスワード・クリップボードアクセス・ネットワーク接続は不要で"
                           "す。",
                           "非公開画像：~/Library/Caches/LumensnapStore/"
                           "Clipboard\n削除後も貼付待ちPNGは保"
                           "持します。キャッシュ削除前にクリップボードを置き換えてください。ダウン"
                           "ロードは"
                           "別に残ります。",
                           supportJapanese}
            << QStringList{"導入・更新", "状態を確認", "削除"};
    }
    void fixedTexts() {
        QFETCH(QString, language);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, buttons);
        fixture->writeReadyBundle();
        const auto delegate = fixture->launch({"--language", language});
        for (const QString& text : labels)
            QVERIFY2(showsLabel(*delegate, inLayout(text)), qPrintable(text));
        // and the status box's two, and the language menu's caption
        QCOMPARE(labelsOf(*delegate).size(), labels.size() + 3);

        const QList<QPushButton*> row{delegate->installButton, delegate->checkButton,
                                      delegate->removeButton};
        for (int i = 0; i < row.size(); ++i) {
            QCOMPARE(row[i]->text(), buttons[i]);
            QCOMPARE(row[i]->accessibleName(), buttons[i]);
        }
        // Install, check, remove from left to right.
        QVERIFY(row[0]->x() < row[1]->x() && row[1]->x() < row[2]->x());

        const QComboBox& menu = *delegate->languageMenu;
        QCOMPARE(menu.count(), 2);
        QCOMPARE(menu.itemText(0), QString("English"));
        QCOMPARE(menu.itemText(1), QString("日本語"));
        QCOMPARE(menu.accessibleName(), QString("Language / 表示言語"));
        // The caption labels the menu (the menu's own accessible name is its value).
        QCOMPARE(delegate->languageCaption->text(), QString("Language / 表示言語"));
        QCOMPARE(delegate->languageCaption->buddy(), &menu);
        const auto labelledBy = QAccessible::queryAccessibleInterface(delegate->languageMenu)
                                    ->relations(QAccessible::Label);
        QCOMPARE(labelledBy.size(), 1);
        QCOMPARE(labelledBy[0].first->text(QAccessible::Name), QString("Language / 表示言語"));
    }

    // Which buttons may be pressed follows the core and the arguments, never the state.
    void enabledButtons_data() {
        QTest::addColumn<QString>("release");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<Buttons>("enabled");
        QTest::addColumn<QString>("note");
        const auto release = [](bool production, std::optional<bool> ready) {
            return QString::fromStdString(HelperFixture::release(production, ready).dump());
        };
        auto nullReady = HelperFixture::release(true, std::nullopt);
        nullReady["distributionReady"] = nullptr;
        QTest::newRow("release-ready")
            << release(true, true) << QStringList{} << Buttons{true, true, true} << readyNote;
        QTest::newRow("not marked for distribution")
            << release(true, false) << QStringList{} << Buttons{false, true, false} << previewNote;
        QTest::newRow("distribution mark left out") << release(true, std::nullopt) << QStringList{}
                                                    << Buttons{false, true, false} << previewNote;
        QTest::newRow("distribution mark null")
            << QString::fromStdString(nullReady.dump()) << QStringList{}
            << Buttons{false, true, false} << previewNote;
        QTest::newRow("not production")
            << release(false, true) << QStringList{} << Buttons{false, true, false} << previewNote;
        QTest::newRow("no core") << "{}" << QStringList{} << Buttons{false, false, false}
                                 << previewNote;
        QTest::newRow("render-preview as last argument")
            << release(true, true) << QStringList{"--render-preview"} << Buttons{false, true, false}
            << previewNote;
    }
    void enabledButtons() {
        QFETCH(QString, release);
        QFETCH(QStringList, options);
        QFETCH(Buttons, enabled);
        QFETCH(QString, note);
        fixture->writeResource("release.json", release.toStdString());
        fixture->writeResource("lumensnap-host", HelperFixture::payload());
        const auto delegate = fixture->launch(options);
        QCOMPARE(fixture->launchStatus, std::nullopt);
        QVERIFY(delegate->window->isVisible());
        QCOMPARE(buttonsEnabled(*delegate), enabled);
        QVERIFY(showsLabel(*delegate, inLayout(note)));

        // Every action leaves the matrix as it was, whatever state it reaches.
        const QString before = delegate->state;
        delegate->check();
        delegate->install();
        QCOMPARE(buttonsEnabled(*delegate), enabled);
        if (!delegate->core) QCOMPARE(delegate->state, before);  // nothing happens without a core
    }

    void actionsReachTheCore() {
        fixture->writeReadyBundle();
        const auto delegate = fixture->launch({});
        delegate->check();
        QCOMPARE(delegate->state, QString("notInstalled"));
        QCOMPARE(visible(delegate->output->text()), inLayout("Not installed for this Mac user"));

        delegate->install();
        QCOMPARE(delegate->state, QString("installed"));
        QVERIFY(std::filesystem::exists(delegate->core->binary()));
        // The Linux edition names the browsers it registered, in both languages; the reference
        // layout's texts stay as they are.
        const QString installedDetail =
            "Installation integrity matches its receipt. In Lumensnap, choose Check connection. "
            "This app does not test copying.";
        const QString registered = lumensnap::layout::receiptListsManifests
                                       ? QString("Registered for Chrome, Chromium, Firefox.\n")
                                       : QString();
        QCOMPARE(visible(delegate->detail->text()), registered + installedDetail);
        delegate->check();
        QCOMPARE(delegate->state, QString("installed"));
        QCOMPARE(delegate->diagnostic, QString());
        QCOMPARE(visible(delegate->detail->text()), registered + installedDetail);
        delegate->changeLanguage(1);
        QVERIFY(visible(delegate->detail->text())
                    .startsWith(lumensnap::layout::receiptListsManifests
                                    ? "登録先：Chrome、Chromium、Firefox\n"
                                    : "導入ファイル"));
    }

    void failuresShowTheirText() {
        fixture->writeReadyBundle();
        fixture->writeForeignManifest();
        const auto delegate = fixture->launch({});
        const Buttons before = buttonsEnabled(*delegate);
        for (const auto action : {&HelperDelegate::check, &HelperDelegate::install}) {
            delegate->state = "unknown";
            (delegate.get()->*action)();
            QCOMPARE(delegate->state, QString("error"));
            QCOMPARE(visible(delegate->detail->text()), errorDetail + foreignFiles);
            QCOMPARE(buttonsEnabled(*delegate), before);
        }
        // A success empties the diagnostic again.
        for (const auto& entry : std::filesystem::directory_iterator(fixture->home()))
            std::filesystem::remove_all(entry.path());
        delegate->check();
        QCOMPARE(delegate->state, QString("notInstalled"));
        QCOMPARE(delegate->diagnostic, QString());
    }

    void removalAlertTexts_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("en") << "en"
                            << QStringList{"Remove this user’s Lumensnap Helper?",
                                           "Close Chrome first. Only the owned registration, "
                                           "executable and receipt are removed. Cached PNGs and "
                                           "your development installation remain.",
                                           "Remove Helper", "Cancel"};
        QTest::newRow("ja") << "ja"
                            << QStringList{"このユーザーのLumensnap Helperを削除しますか？",
                                           "先にChromeを終了してください。所有する登録・実行ファイ"
                                           "ル・管理情報だけを削除します。PNGキャッシュと開発用の"
                                           "導入は残します。",
                                           "Helperを削除", "キャンセル"};
    }
    void removalAlertTexts() {
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        fixture->writeReadyBundle();
        const auto delegate = fixture->launch({"--language", language});
        fixture->inspectAlert = [&](QMessageBox& alert) {
            QCOMPARE(alert.text(), texts[0]);
            QCOMPARE(alert.informativeText(), inLayout(texts[1]));
            const QList<QAbstractButton*> buttons = alert.buttons();
            QCOMPARE(buttons.size(), 2);
            QCOMPARE(buttons[0]->text(), texts[2]);
            QCOMPARE(alert.buttonRole(buttons[0]), QMessageBox::AcceptRole);
            QCOMPARE(alert.escapeButton()->text(), texts[3]);
            // The alert starts on "Remove Helper" in the reference, on "Cancel" on the Linux
            // desktop; its warning sign has a name.
            QCOMPARE(alert.defaultButton()->text(),
                     texts[lumensnap::layout::removalAlertStartsOnCancel ? 3 : 2]);
            const auto* icon = alert.findChild<QLabel*>("qt_msgboxex_icon_label");
            QVERIFY(icon && !icon->accessibleName().isEmpty());
        };
        delegate->remove();
        QCOMPARE(fixture->alertsShown, 1);
    }

    void removalAlertAnswers() {
        fixture->writeReadyBundle();
        const auto delegate = fixture->launch({});
        delegate->install();
        const std::filesystem::path binary = delegate->core->binary();
        const QString headline = visible(delegate->output->text());
        const QString detail = visible(delegate->detail->text());

        fixture->confirmRemoval = false;
        delegate->remove();
        QCOMPARE(fixture->alertsShown, 1);
        QCOMPARE(delegate->state, QString("installed"));
        QCOMPARE(visible(delegate->output->text()), inLayout(headline));
        QCOMPARE(visible(delegate->detail->text()), inLayout(detail));
        QVERIFY(std::filesystem::exists(binary));

        fixture->confirmRemoval = true;
        delegate->remove();
        QCOMPARE(fixture->alertsShown, 2);
        QCOMPARE(delegate->state, QString("removed"));
        QCOMPARE(visible(delegate->output->text()), QString("Helper registration removed"));
        QVERIFY(!std::filesystem::exists(binary));

        // Nothing installed: the window adds no check of its own and shows the core's answer.
        delegate->remove();
        QCOMPARE(delegate->state, QString("removed"));
        fixture->writeForeignManifest();
        delegate->remove();
        QCOMPARE(delegate->state, QString("error"));
        QCOMPARE(visible(delegate->detail->text()), errorDetail + foreignFiles);
    }

    void noAlertWithoutCore() {
        const auto delegate = fixture->launch({"--render-preview"});
        fixture->confirmRemoval = true;
        delegate->remove();
        delegate->checkButton->click();  // enabled for preview rendering, but does nothing
        QCOMPARE(fixture->alertsShown, 0);
        QCOMPARE(delegate->state, QString("unknown"));
        QCOMPARE(visible(delegate->output->text()), neutralHeadline);
    }

    void languageSwitchKeepsTheStatus_data() {
        QTest::addColumn<bool>("goodBundle");
        QTest::addColumn<QString>("englishDetail");
        QTest::addColumn<QString>("japaneseDetail");
        QTest::newRow("package error")
            << false << packageErrorDetail
            << "このコピーは導入せず、正式Helperを再入手してください。\n詳細：";
        QTest::newRow("error") << true << errorDetail << errorDetailJapanese;
    }
    void languageSwitchKeepsTheStatus() {
        QFETCH(bool, goodBundle);
        QFETCH(QString, englishDetail);
        QFETCH(QString, japaneseDetail);
        if (goodBundle) fixture->writeReadyBundle();
        fixture->writeForeignManifest();
        const auto delegate = fixture->launch({});
        if (goodBundle) delegate->check();
        const QString state = delegate->state;
        const QString diagnostic = delegate->diagnostic;
        QVERIFY(!diagnostic.isEmpty());
        QCOMPARE(visible(delegate->detail->text()), englishDetail + diagnostic);

        // The choice applies as the arrow keys move through the menu, in the same views,
        // with the focus left on the menu.
        QVERIFY(QTest::qWaitForWindowActive(delegate->window.get()));
        delegate->languageMenu->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(delegate->languageMenu->hasFocus());
        const QPointer<QWidget> content = delegate->contentView;
        const QPointer<QLabel> detail = delegate->detail;
        QTest::keyClick(delegate->languageMenu, Qt::Key_Down);
        QVERIFY(delegate->japanese);
        QCOMPARE(delegate->languageMenu->currentIndex(), 1);
        QCOMPARE(delegate->state, state);
        QCOMPARE(visible(delegate->detail->text()), japaneseDetail + diagnostic);
        QCOMPARE(delegate->checkButton->text(), QString("状態を確認"));
        QCOMPARE(delegate->checkButton->accessibleName(), QString("状態を確認"));
        QVERIFY(delegate->contentView == content && delegate->detail == detail);
        QVERIFY(delegate->languageMenu->hasFocus());
        // Assistive technologies read the application's language.
        QCOMPARE(QLocale().language(), QLocale::Japanese);

        QTest::keyClick(delegate->languageMenu, Qt::Key_Up);
        QVERIFY(!delegate->japanese);
        QCOMPARE(visible(delegate->detail->text()), englishDetail + diagnostic);
        QCOMPARE(QLocale().language(), QLocale::English);
        QVERIFY(delegate->languageMenu->hasFocus());
    }

    // Check, install, cancel a removal and remove with keys alone, by the layout's own rules:
    // the reference's Return presses "Check status" wherever the focus is and its alert starts
    // on "Remove Helper"; on the Linux desktop Enter presses the focused button and the alert
    // starts on "Cancel". After each action the focus is on the status headline.
    void keyboardWalkThrough() {
        fixture->writeReadyBundle();
        const bool linux = lumensnap::layout::enterPressesFocusedButton;
        QList<QList<Qt::Key>> alertKeys;
        QStringList alertStartedOn;
        auto environment = fixture->environment();
        environment.answerRemovalAlert = [&](QMessageBox& alert) {
            const QList<Qt::Key> keys = alertKeys.takeFirst();
            QTimer::singleShot(0, &alert, [&alert, keys, &alertStartedOn] {
                // The alert's own focus, once the application has moved there.
                if (!QTest::qWaitFor(
                        [&] { return alert.isAncestorOf(QApplication::focusWidget()); }))
                    return;
                auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
                alertStartedOn << (focused ? focused->text() : QString());
                for (const Qt::Key key : keys) QTest::keyClick(QApplication::focusWidget(), key);
            });
            alert.exec();
            return confirmsRemoval(alert);
        };
        HelperDelegate delegate({"helper"}, {"en"}, environment);
        delegate.applicationDidFinishLaunching();
        QVERIFY(QTest::qWaitForWindowActive(delegate.window.get()));
        const auto press = [](Qt::Key key) {
            QTest::keyClick(QApplication::focusWidget(), key);
            QCoreApplication::processEvents();
        };
        // Tab until `target` has the focus; every stop on the way has a name.
        const auto tabTo = [](QWidget* target) {
            QTRY_VERIFY(QApplication::focusWidget() != nullptr);
            for (int stops = 0; stops < 12 && QApplication::focusWidget() != target; ++stops) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QWidget* stop = QApplication::focusWidget();
                QVERIFY(stop);
                QVERIFY2(
                    !QAccessible::queryAccessibleInterface(stop)->text(QAccessible::Name).isEmpty(),
                    stop->metaObject()->className());
            }
            QCOMPARE(QApplication::focusWidget(), target);
        };

        QCOMPARE(QApplication::focusWidget(), delegate.checkButton.data());
        press(Qt::Key_Return);
        QTRY_COMPARE(delegate.state, QString("notInstalled"));
        QTRY_VERIFY(delegate.output->hasFocus());

        // Return on the headline: a check in the reference, nothing on the Linux desktop.
        fixture->writeForeignManifest();
        press(Qt::Key_Return);
        QTRY_COMPARE(delegate.state, QString(linux ? "notInstalled" : "error"));
        std::filesystem::remove_all(fixture->home() /
                                    std::string(lumensnap::layout::configBase.fallback));
        if (!linux) {
            // The diagnostic is a Tab stop: selected and copied from the keyboard.
            tabTo(delegate.detail);
            QApplication::clipboard()->clear();
            QTest::keyClick(delegate.detail, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(delegate.detail, Qt::Key_C, Qt::ControlModifier);
            QCOMPARE(QApplication::clipboard()->text(), delegate.detail->text());
        }

        // Return on "Install / Update": installs on the Linux desktop, checks in the reference,
        // where Space installs.
        tabTo(delegate.installButton);
        press(Qt::Key_Return);
        if (!linux) {
            QTRY_COMPARE(delegate.state, QString("notInstalled"));
            tabTo(delegate.installButton);
            press(Qt::Key_Space);
        }
        QTRY_COMPARE(delegate.state, QString("installed"));
        QTRY_VERIFY(delegate.output->hasFocus());

        // A removal cancelled: Enter on the alert's first focus on the Linux desktop (Cancel),
        // Escape in the reference.
        tabTo(delegate.removeButton);
        alertKeys << QList<Qt::Key>{linux ? Qt::Key_Return : Qt::Key_Escape};
        press(linux ? Qt::Key_Return : Qt::Key_Space);
        QTRY_COMPARE(alertStartedOn.size(), 1);  // Enter animates the click first
        QCOMPARE(alertStartedOn.value(0), QString(linux ? "Cancel" : "Remove Helper"));
        QCOMPARE(delegate.state, QString("installed"));

        // A removal confirmed: the reference's Return takes its first focus, "Remove Helper";
        // on the Linux desktop Shift+Tab moves there from "Cancel" first.
        tabTo(delegate.removeButton);
        alertKeys << (linux ? QList<Qt::Key>{Qt::Key_Backtab, Qt::Key_Return}
                            : QList<Qt::Key>{Qt::Key_Return});
        press(linux ? Qt::Key_Return : Qt::Key_Space);
        QTRY_COMPARE(alertStartedOn.size(), 2);
        QCOMPARE(alertStartedOn.value(1), alertStartedOn.value(0));
        QTRY_COMPARE(delegate.state, QString("removed"));
        QTRY_VERIFY(delegate.output->hasFocus());
        // "Check status" stays the accent-filled main button wherever the focus went.
        QVERIFY(delegate.checkButton->isDefault());
        QVERIFY(!delegate.installButton->isDefault() && !delegate.removeButton->isDefault());
    }

    void packageErrorStartUp_data() {
        QTest::addColumn<QString>("release");
        QTest::addColumn<bool>("withPayload");
        QTest::addColumn<QString>("diagnostic");
        const auto release = [](const char* key, nlohmann::json value) {
            auto config = HelperFixture::release(true, true);
            config[key] = std::move(value);
            return QString::fromStdString(config.dump());
        };
        const QString inconsistent =
            "Helper package is inconsistent. Download a fresh official copy.";
        QTest::newRow("release.json missing")
            << QString() << true
            << "Cannot read the Helper's resource \"release.json\": No such file or directory";
        QTest::newRow("release.json not JSON") << "{\"version\": " << true << "parse error";
        QTest::newRow("production as a string")
            << release("production", "true") << true << "type must be boolean";
        QTest::newRow("payload missing")
            << release("production", true) << false
            << "Cannot read the Helper's resource \"lumensnap-host\": No such file or directory";
        QTest::newRow("core refuses the version")
            << release("version", "0.4.1") << true << inconsistent;
        QTest::newRow("core refuses an upper-case digest")
            << release("hostSHA256", QString::fromStdString(
                                         lumensnap::installer::digest(HelperFixture::payload()))
                                         .toUpper()
                                         .toStdString())
            << true << inconsistent;
        QTest::newRow("core refuses the extension identifier")
            << release("extensionID", "hhhbolkkmfinflikgdjngegkpcehbmkq") << true << inconsistent;
    }
    void packageErrorStartUp() {
        QFETCH(QString, release);
        QFETCH(bool, withPayload);
        QFETCH(QString, diagnostic);
        if (!release.isNull()) fixture->writeResource("release.json", release.toStdString());
        if (withPayload) fixture->writeResource("lumensnap-host", HelperFixture::payload());
        const auto delegate = fixture->launch({"--preview-state", "installed"});
        QVERIFY(!delegate->core);
        QVERIFY(delegate->window->isVisible());
        QCOMPARE(delegate->state, QString("packageError"));
        QVERIFY2(delegate->diagnostic.contains(diagnostic), qPrintable(delegate->diagnostic));
        QCOMPARE(visible(delegate->output->text()),
                 QString("Helper package could not be verified"));
        QCOMPARE(visible(delegate->detail->text()), packageErrorDetail + delegate->diagnostic);
        QCOMPARE(buttonsEnabled(*delegate), (Buttons{false, false, false}));
        QVERIFY(showsLabel(*delegate, previewNote));
    }

    // Every label sits at its full wrapped height inside the window, none over another.
    void labelsFitTheWindow_data() {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("en") << QStringList{"--language", "en"};
        QTest::newRow("ja") << QStringList{"--language", "ja"};
        QTest::newRow("en error") << QStringList{"--language", "en", "--preview-state", "error"};
        QTest::newRow("ja error") << QStringList{"--language", "ja", "--preview-state", "error"};
        QTest::newRow("ja installed")
            << QStringList{"--language", "ja", "--preview-state", "installed"};
    }
    void labelsFitTheWindow() {
        QFETCH(QStringList, options);
        fixture->writeReadyBundle();
        const auto delegate = fixture->launch(options);
        delegate->diagnostic = "Unsafe ownership or symbolic link. Nothing was replaced.";
        delegate->updateStatus();
        QWidget& content = *delegate->contentView;
        QVERIFY(renderContent(content, 1));  // lays everything out

        QList<QRect> placed;
        for (QLabel* label : wrappingLabelsOf(*delegate)) {
            const QRect area(label->mapTo(&content, QPoint(0, 0)), label->size());
            QCOMPARE(label->width(), labelWrapWidth);
            QVERIFY2(label->height() >= label->heightForWidth(labelWrapWidth),
                     qPrintable(label->text()));
            QVERIFY2(content.rect().contains(area), qPrintable(label->text()));
            QVERIFY(area.left() >= 30 && area.right() < 660 - 30);
            for (const QRect& other : placed) {
                QVERIFY2(!area.intersects(other), qPrintable(label->text()));
            }
            placed << area;
            QVERIFY(label->wordWrap());
            QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
        for (const QPushButton* button :
             {delegate->installButton.data(), delegate->checkButton.data(),
              delegate->removeButton.data()}) {
            const QRect area(button->mapTo(&content, QPoint(0, 0)), button->size());
            QVERIFY(content.rect().contains(area));
            for (const QRect& other : placed) QVERIFY(!area.intersects(other));
            QVERIFY(button->width() >= button->sizeHint().width());
        }
    }

    // A long failure (a long home in two paths) makes the window grow rather than clip or
    // squeeze a line, on screen and in a rendered preview, in both languages.
    void longDetailsAreNeverClipped_data() {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("en") << QStringList{"--language", "en"};
        QTest::newRow("ja") << QStringList{"--language", "ja"};
        QTest::newRow("en preview") << QStringList{"--language", "en", "--render-preview", ""};
        QTest::newRow("ja preview") << QStringList{"--language", "ja", "--render-preview", ""};
    }
    void longDetailsAreNeverClipped() {
        QFETCH(QStringList, options);
        const QString path = QString::fromStdString((fixture->home() / "long.png").string());
        if (options.last().isEmpty()) options.last() = path;
        fixture->writeReadyBundle();
        const auto delegate = fixture->launch(options + QStringList{"--preview-state", "error"});
        const QString home = "/home/" + QString(60, 'u');
        delegate->diagnostic =
            "create a temporary file beside " + home +
            "/Library/Application Support/Google/Chrome/NativeMessagingHosts/"
            "com.lumensnap.bridge.json: Permission denied; then " +
            home +
            "/Library/Application Support/LumensnapStore/NativeBridge/lumensnap-host: "
            "Read-only file system";
        delegate->state = "error";
        delegate->updateStatus();
        QWidget& content = *delegate->contentView;
        QVERIFY(renderContent(content, 1));

        QVERIFY(delegate->window->height() > 650);
        QCOMPARE(delegate->window->width(), 660);
        QCOMPARE(content.size(), delegate->window->size());
        if (const QScreen* screen = delegate->window->screen(); screen && !options.contains(path))
            QVERIFY(delegate->window->frameGeometry().height() <=
                    std::max(650 + 40, screen->availableGeometry().height()));
        QList<QWidget*> placed;
        for (QLabel* label : wrappingLabelsOf(*delegate)) placed << label;
        placed << delegate->installButton << delegate->checkButton << delegate->removeButton;
        QList<QRect> areas;
        for (QWidget* widget : placed) {
            const QRect area(widget->mapTo(&content, QPoint(0, 0)), widget->size());
            if (auto* label = qobject_cast<QLabel*>(widget))
                QVERIFY2(label->height() >= label->heightForWidth(labelWrapWidth),
                         qPrintable(label->text()));
            QVERIFY2(content.rect().contains(area), qPrintable(widget->objectName()));
            for (const QRect& other : areas) QVERIFY(!area.intersects(other));
            areas << area;
        }
        // Back to a short status, the window returns to its designed size.
        delegate->state = "unknown";
        delegate->updateStatus();
        QCOMPARE(delegate->window->size(), QSize(660, 650));
    }

    // Details taller than the screen: the window stops at the screen's free height and the
    // content scrolls, every line still at its full height.
    void detailsTallerThanTheScreenScroll() {
        fixture->writeReadyBundle();
        const auto delegate = fixture->launch({"--preview-state", "error"});
        QStringList lines;
        for (int i = 0; i < 80; ++i) lines << QString("line %1 of a very long failure").arg(i);
        delegate->diagnostic = lines.join('\n');
        delegate->state = "error";
        delegate->updateStatus();
        QVERIFY(QTest::qWaitForWindowExposed(delegate->window.get()));
        const QRect free = delegate->window->screen()->availableGeometry();
        QVERIFY(delegate->window->frameGeometry().height() <= free.height());
        QVERIFY(free.contains(delegate->window->frameGeometry()));
        QLabel& detail = *delegate->detail;
        QCOMPARE(detail.height(), detail.heightForWidth(labelWrapWidth));
        auto* scroller = qobject_cast<QScrollArea*>(delegate->window->centralWidget());
        QVERIFY(scroller);
        QTRY_VERIFY(scroller->verticalScrollBar()->isVisible());
        QVERIFY(delegate->contentView->height() > scroller->viewport()->height());
        // A screen reader that counted the scroll area's children while the bar showed, and
        // asks for the last one once a short status has hidden it, gets nothing.
        QAccessibleInterface* area = QAccessible::queryAccessibleInterface(scroller);
        const int counted = area->childCount();
        QCOMPARE(counted, 2);
        delegate->state = "unknown";
        delegate->updateStatus();
        QTRY_VERIFY(!scroller->verticalScrollBar()->isVisible());
        QCOMPARE(area->childCount(), 1);
        QCOMPARE(area->child(counted - 1), nullptr);
        QCOMPARE(area->child(0)->object(), scroller->viewport());
        QCOMPARE(area->indexOfChild(area->child(0)), 0);
    }

    // The details are meant for support: they can be selected and copied whole, with the
    // keyboard as with the mouse.
    void detailsCanBeCopied() {
        fixture->writeReadyBundle();
        fixture->writeForeignManifest();
        const auto delegate = fixture->launch({});
        QVERIFY(QTest::qWaitForWindowActive(delegate->window.get()));
        delegate->check();
        QCOMPARE(delegate->state, QString("error"));
        QVERIFY(delegate->detail->textInteractionFlags() & Qt::TextSelectableByMouse);
        QApplication::clipboard()->clear();
        delegate->detail->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(delegate->detail->hasFocus());
        QTest::keyClick(delegate->detail, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(delegate->detail, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), errorDetail + foreignFiles);
    }

    // A window that is never shown hears of no text change; rendering measures it afresh.
    void renderingFollowsTextChanges() {
        const QString path = QString::fromStdString((fixture->home() / "first.png").string());
        const auto delegate =
            fixture->launch({"--preview-state", "error", "--light", "--render-preview", path});
        QCOMPARE(fixture->launchStatus, std::optional<int>(0));
        QVERIFY(!delegate->window->isVisible());
        delegate->diagnostic =
            "Cannot read the Helper's resource \"release.json\": No such file or directory; and "
            "a second sentence, long enough to wrap onto one more line.";
        delegate->updateStatus();
        QVERIFY(renderContent(*delegate->contentView, 1));
        QCOMPARE(delegate->detail->height(), delegate->detail->heightForWidth(labelWrapWidth));
        const QWidget* box = delegate->detail->parentWidget();
        const QRect button(delegate->removeButton->mapTo(box, QPoint(0, 0)),
                           delegate->removeButton->size());
        QVERIFY(box->rect().contains(button));
        QVERIFY(button.top() > delegate->detail->geometry().bottom());
    }

    // Japanese must never fall back to boxes: every kana and kanji comes from Noto Sans CJK JP,
    // every other character from one of the window's font families.
    void japaneseTextHasGlyphs() {
        fixture->writeReadyBundle();
        const auto delegate = fixture->launch({"--language", "ja", "--preview-state", "error"});
        QList<QWidget*> texts;
        for (QLabel* label : labelsOf(*delegate)) texts << label;
        texts << delegate->installButton << delegate->checkButton << delegate->removeButton;
        for (QWidget* widget : texts) {
            const QFont font = widget->font();
            QCOMPARE(QFontInfo(font).family(), QString("Noto Sans CJK JP"));
            const QString text = qobject_cast<QLabel*>(widget)
                                     ? qobject_cast<QLabel*>(widget)->text()
                                     : qobject_cast<QPushButton*>(widget)->text();
            for (const char32_t c : text.toUcs4()) {
                if (c == U'\n' || c == wordJoiner) continue;  // neither is drawn
                const bool drawn =
                    QRawFont::fromFont(font).supportsCharacter(c) ||
                    (!isJapaneseScript(c) &&
                     std::any_of(font.families().begin(), font.families().end(),
                                 [&](const QString& family) {
                                     QFont other(font);
                                     other.setFamilies({family});
                                     return QRawFont::fromFont(other).supportsCharacter(c);
                                 }));
                QVERIFY2(drawn, qPrintable(QString::fromUcs4(&c, 1) + " in " + text));
            }
        }
    }

    void markIsTheStandIn_data() {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<QColor>("accent");
        QTest::newRow("light") << "--light" << QColor(0x00, 0x68, 0xda);
        QTest::newRow("dark") << "--dark" << QColor(0x0a, 0x84, 0xff);
    }
    void markIsTheStandIn() {
        QFETCH(QString, appearance);
        QFETCH(QColor, accent);
        fixture->writeReadyBundle();
        const auto delegate = fixture->launch({appearance});
        const auto marks = delegate->contentView->findChildren<SymbolView*>();
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks[0]->width(), 36);
        const std::optional<QImage> image = renderContent(*delegate->contentView, 1);
        QVERIFY(image);
        const QRect area(marks[0]->mapTo(delegate->contentView, QPoint(0, 0)), marks[0]->size());
        int tinted = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                tinted += image->pixelColor(x, y) == accent;
            }
        }
        QVERIFY2(tinted > 40, qPrintable(QString::number(tinted)));
    }

    void headerWithoutSymbol() {
        fixture->writeReadyBundle();
        const auto withMark = fixture->launch({});
        QVERIFY(renderContent(*withMark->contentView, 1));
        const auto subtitleTop = [](const HelperDelegate& delegate) {
            for (QLabel* label : labelsOf(delegate)) {
                if (label->text().startsWith("Copy several"))
                    return label->mapTo(delegate.contentView, QPoint(0, 0)).y();
            }
            return -1;
        };

        auto environment = fixture->environment();
        environment.symbolNamed = [](const QString&) { return std::optional<SystemSymbol>(); };
        HelperDelegate withoutMark({"helper"}, {"en"}, environment);
        withoutMark.applicationDidFinishLaunching();
        QVERIFY(renderContent(*withoutMark.contentView, 1));
        QVERIFY(withoutMark.contentView->findChildren<SymbolView*>().isEmpty());
        QVERIFY(showsLabel(withoutMark, "Lumensnap Helper"));
        QCOMPARE(subtitleTop(withoutMark), subtitleTop(*withMark));
        QVERIFY(subtitleTop(withoutMark) > 24);
    }

    // Keyboard focus shows on every button, the accent-filled "Check status" included, in both
    // appearances: a ring of changed pixels around the button's edge.
    void focusRingOnEveryButton_data() {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << "--light";
        QTest::newRow("dark") << "--dark";
    }
    void focusRingOnEveryButton() {
        QFETCH(QString, appearance);
        fixture->writeReadyBundle();
        const auto delegate = fixture->launch({appearance});
        QVERIFY(QTest::qWaitForWindowActive(delegate->window.get()));
        for (QPushButton* button : {delegate->installButton.data(), delegate->checkButton.data(),
                                    delegate->removeButton.data()}) {
            QVERIFY(button->isEnabled());
            delegate->languageMenu->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(!button->hasFocus());
            const QImage without = button->grab().toImage();
            button->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(button->hasFocus());
            const QImage with = button->grab().toImage();
            QCOMPARE(with.size(), without.size());
            // Changed pixels on each of the four sides, within four pixels of the edge.
            int top = 0, bottom = 0, left = 0, right = 0;
            for (int y = 0; y < with.height(); ++y) {
                for (int x = 0; x < with.width(); ++x) {
                    if (with.pixel(x, y) == without.pixel(x, y)) continue;
                    top += y < 4;
                    bottom += y >= with.height() - 4;
                    left += x < 4;
                    right += x >= with.width() - 4;
                }
            }
            const int across = with.width() / 2, down = with.height() / 2;
            QVERIFY2(top >= across && bottom >= across && left >= down && right >= down,
                     qPrintable(button->text()));
        }
        // The renders of the focus ring in docs/ come from here.
        if (const QString folder = qEnvironmentVariable("LUMENSNAP_FOCUS_RENDERS");
            !folder.isEmpty()) {
            delegate->checkButton->setFocus(Qt::TabFocusReason);
            const std::optional<QImage> image = renderContent(*delegate->contentView, 2);
            QVERIFY(image);
            QVERIFY(image->save(folder + "/helper-focus-" + appearance.mid(2) + ".png"));
        }
    }

    // The appearance reaches everything painted, disabled buttons included.
    void appearanceColours_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("box");
        const QColor light(0xec, 0xec, 0xec), dark(0x32, 0x32, 0x32);
        const QColor white(0xff, 0xff, 0xff), black(0x1e, 0x1e, 0x1e);
        QTest::newRow("light") << QStringList{"--light"} << light << white;
        QTest::newRow("dark") << QStringList{"--dark"} << dark << black;
        QTest::newRow("dark wins") << QStringList{"--dark", "--light"} << dark << black;
        QTest::newRow("dark wins again") << QStringList{"--light", "--dark"} << dark << black;
        QTest::newRow("dark after a language value")
            << QStringList{"--language", "--dark"} << dark << black;
    }
    void appearanceColours() {
        QFETCH(QStringList, options);
        QFETCH(QColor, window);
        QFETCH(QColor, box);
        fixture->writeReadyBundle();
        fixture->writeResource("release.json", HelperFixture::release(true, false).dump());
        const auto delegate = fixture->launch(options);
        const std::optional<QImage> image = renderContent(*delegate->contentView, 1);
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(660, 650));
        QCOMPARE(image->pixelColor(3, 3), window);
        QCOMPARE(image->pixelColor(655, 645), window);
        const QPoint inBox =
            delegate->output->mapTo(delegate->contentView, QPoint(0, 0)) - QPoint(8, 8);
        QCOMPARE(image->pixelColor(inBox), box);

        const QPalette palette = delegate->installButton->palette();
        QVERIFY(!delegate->installButton->isEnabled());
        QVERIFY(delegate->checkButton->isEnabled());
        const QColor disabledText = palette.color(QPalette::Disabled, QPalette::ButtonText);
        const QColor enabledText = palette.color(QPalette::Active, QPalette::ButtonText);
        QVERIFY(disabledText.alpha() < enabledText.alpha() / 2);
        // Labels read well on the window: light text on dark, dark text on light.
        const QColor text = delegate->output->palette().color(QPalette::WindowText);
        QCOMPARE(text.lightness() > 128, window.lightness() < 128);
    }

    // The window carries its own icon, which X11 window managers read as _NET_WM_ICON.
    void windowHasItsIcon() {
        fixture->writeReadyBundle();
        const auto delegate = fixture->launch({});
        const QIcon icon = delegate->window->windowIcon();
        QVERIFY(!icon.isNull());
        for (const int size : {16, 32, 48, 256})
            QVERIFY2(icon.availableSizes().contains(QSize(size, size)),
                     qPrintable(QString::number(size)));
        // The desktop icon's blue, not an empty image.
        const QImage image = icon.pixmap(QSize(48, 48)).toImage();
        QCOMPARE(image.pixelColor(24, 6), QColor(0x1a, 0x73, 0xe8));
    }

    // An installed host that is not the one this Helper carries: Check says an update is
    // ready and makes Install / Update the action that Return presses; the update then says
    // what it changed.
    void anUpdateIsReadyAndSaysWhatItChanged_data() {
        QTest::addColumn<QString>("installedVersion");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("changeJapanese");
        const QString from =
            QString::fromStdString(lumensnap::installer::digest("an older host").substr(0, 12));
        const QString to = QString::fromStdString(
            lumensnap::installer::digest(HelperFixture::payload()).substr(0, 12));
        QTest::newRow("version") << "0.4.0"
                                 << "version 0.4.0 → 0.4.2"
                                 << "版 0.4.0 → 0.4.2";
        QTest::newRow("digest") << "0.4.2"
                                << "host " + from + " → " + to << "ホスト " + from + " → " + to;
    }
    void anUpdateIsReadyAndSaysWhatItChanged() {
        if (!lumensnap::layout::tellsUpdateReady) QSKIP("the reference layout tells no updates");
        QFETCH(QString, installedVersion);
        QFETCH(QString, change);
        QFETCH(QString, changeJapanese);
        lumensnap::installer::InstallerCore(
            fixture->home(),
            {installedVersion.toStdString(), std::string(lumensnap::build::extensionID),
             lumensnap::installer::digest("an older host"), true, true},
            "an older host")
            .install();
        fixture->writeReadyBundle();
        const auto delegate = fixture->launch({});
        QVERIFY(QTest::qWaitForWindowActive(delegate->window.get()));
        // "Check status", which has the focus (Return presses it in either layout)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(delegate->state, QString("updateReady"));
        QCOMPARE(visible(delegate->output->text()),
                 QString("Update ready · press Install / Update"));
        QCOMPARE(visible(delegate->detail->text()),
                 "The installed host is not the one this Helper carries (" + change +
                     "). Install / Update replaces it; the browsers stay registered.");
        QVERIFY(delegate->installButton->isDefault() && !delegate->checkButton->isDefault());
        // The outcome is announced: the focus is on the headline, and Tab leads on to Install.
        QCOMPARE(QApplication::focusWidget(), delegate->output.data());
        delegate->changeLanguage(1);
        QCOMPARE(visible(delegate->detail->text()),
                 "導入済みのホストは、このHelperが持つものと異なります（" + changeJapanese +
                     "）。「導入・更新」で置き換えます。ブラウザーの登録はそのまま残ります。");
        QCOMPARE(QApplication::focusWidget(), delegate->output.data());
        delegate->changeLanguage(0);
        QCoreApplication::sendPostedEvents();

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), delegate->installButton.data());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // Install / Update
        QTRY_COMPARE(delegate->state, QString("updated"));
        QCOMPARE(visible(delegate->output->text()),
                 QString("Updated · verify the browser connection next"));
        QCOMPARE(visible(delegate->detail->text()),
                 "Registered for Chrome, Chromium, Firefox.\nHost updated (" + change +
                     ").\nInstallation integrity matches its receipt. In Lumensnap, choose Check "
                     "connection. This app does not test copying.");
        QCOMPARE(std::filesystem::file_size(delegate->core->binary()),
                 HelperFixture::payload().size());
        // The action is Check status again, and a Check finds this release installed.
        QVERIFY(delegate->checkButton->isDefault() && !delegate->installButton->isDefault());
        QCOMPARE(QApplication::focusWidget(), delegate->output.data());  // announced
        delegate->check();
        QCOMPARE(delegate->state, QString("installed"));
    }

    // The reference layout knows no such state: its words show the neutral prompt.
    void updateWordsAreTheLinuxEditionsOwn() {
        fixture->writeReadyBundle();
        for (const char* word : {"updateReady", "updated"}) {
            const auto delegate = fixture->launch({"--preview-state", word});
            QCOMPARE(visible(delegate->output->text()) == neutralHeadline,
                     !lumensnap::layout::tellsUpdateReady);
        }
        // A preview knows no change, and says none.
        if (lumensnap::layout::tellsUpdateReady) {
            const auto delegate = fixture->launch({"--preview-state", "updateReady"});
            QCOMPARE(visible(delegate->detail->text()),
                     QString("The installed host is not the one this Helper carries. Install / "
                             "Update replaces it; the browsers stay registered."));
        }
    }

    // A snap Chromium, a Flatpak Chromium and a Flatpak Firefox in the home: Check and Install
    // name them as unable to use Lumensnap, and a snap Firefox as reaching it through the
    // portal, in both languages.
    void sandboxedBrowsersAreNamed() {
        if (lumensnap::layout::sandboxedBrowsers.empty()) QSKIP("the reference layout has none");
        for (const char* folder : {"snap/chromium/common", ".var/app/org.chromium.Chromium",
                                   "snap/firefox/common", ".var/app/org.mozilla.firefox"})
            std::filesystem::create_directories(fixture->home() / folder);
        fixture->writeReadyBundle();
        const auto delegate = fixture->launch({});
        const QString named =
            "\nCannot use Lumensnap: Chromium (snap), Firefox (Flatpak), Chromium (Flatpak). Snap "
            "and Flatpak browsers run in a sandbox that cannot start the Lumensnap host, so "
            "nothing "
            "was registered for them. To copy screenshots together, use Firefox, Chrome or "
            "Chromium installed from a .deb package; PNG downloads work in every browser."
            "\nFirefox (snap): on Ubuntu it reaches Lumensnap through the desktop's WebExtensions "
            "portal, which reads the Firefox registration and asks once for your permission; "
            "where the portal lacks that (Debian 12), use Firefox installed from a .deb package.";
        delegate->check();
        QCOMPARE(delegate->state, QString("notInstalled"));
        QVERIFY2(visible(delegate->detail->text()).endsWith(named),
                 qPrintable(delegate->detail->text()));
        delegate->install();
        QCOMPARE(delegate->state, QString("installed"));
        QVERIFY(visible(delegate->detail->text())
                    .startsWith("Registered for Chrome, Chromium, Firefox.\n"));
        QVERIFY(visible(delegate->detail->text()).endsWith(named));
        delegate->changeLanguage(1);
        QVERIFY2(
            visible(delegate->detail->text())
                .endsWith("\nLumensnapを使えないブラウザー：Chromium (snap)、Firefox (Flatpak)、"
                          "Chromium (Flatpak)。snapやFlatpakのブラウザーはサンドボックスの中で動"
                          "き、Lumensnapのホストを起動できないため、登録していません。まとめてコ"
                          "ピーするには、.debパッケージで入れたFirefox、ChromeかChromiumを使っ"
                          "てください。PNG保存はどのブラウザーでも使えます。"
                          "\nFirefox (snap)：UbuntuではデスクトップのWebExtensionsポータルが"
                          "Firefoxの登録を読み、一度だけ許可を求めてからLumensnapを起動します。"
                          "その機能のないポータル（Debian 12）では、.debパッケージで入れた"
                          "Firefoxを使ってください。"),
            qPrintable(delegate->detail->text()));
        // A failure says nothing of them.
        delegate->state = "error";
        delegate->updateStatus();
        QVERIFY(!delegate->detail->text().contains("Chromium (snap)"));
        QVERIFY(!delegate->detail->text().contains("Firefox (snap)"));
    }

    // The removal alert asks to close the browsers the installation is registered with.
    void removalAlertNamesTheRegisteredBrowsers() {
        if (!lumensnap::layout::receiptListsManifests) QSKIP("the reference names Chrome");
        fixture->writeReadyBundle();
        const auto delegate = fixture->launch({});
        delegate->install();
        QString informative;
        fixture->inspectAlert = [&](QMessageBox& alert) { informative = alert.informativeText(); };
        delegate->remove();
        QVERIFY2(informative.startsWith("Close Chrome, Chromium and Firefox first. "),
                 qPrintable(informative));
        delegate->changeLanguage(1);
        delegate->remove();
        QVERIFY2(informative.startsWith("先にChrome、Chromium、Firefoxを終了してください。"),
                 qPrintable(informative));
    }

    // Japanese lines break between phrases, never inside a word, at any width the window
    // could give; the same texts without the phrase marks do break inside words.
    void japaneseWrapsBetweenPhrases() {
        if (!lumensnap::layout::japaneseBreaksBetweenPhrases) QSKIP("reference texts stay exact");
        fixture->writeReadyBundle();
        const auto delegate =
            fixture->launch({"--language", "ja", "--preview-state", "notInstalled"});
        const QStringList words{
            "パスワード",         "ダウンロード", "クリップボード", "インストール", "キャッシュ",
            "スクリーンショット", "ネットワーク", "ファイル",       "ブラウザー",   "管理者"};
        // Where lines end when the text is laid out `width` pixels wide, as positions in the
        // visible text.
        const auto lineEnds = [](const QString& text, const QFont& font, int width) {
            QList<qsizetype> ends;
            QTextLayout layout(text, font);
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                const qsizetype end = line.textStart() + line.textLength();
                ends << visible(text.left(end)).size();
            }
            layout.endLayout();
            return ends;
        };
        const auto breaksInsideAWord = [&](const QString& text, const QFont& font) {
            const QString shown = visible(text);
            for (int width = 160; width <= labelWrapWidth; width += 10) {
                for (const qsizetype end : lineEnds(text, font, width)) {
                    for (const QString& word : words) {
                        for (qsizetype at = shown.indexOf(word); at >= 0;
                             at = shown.indexOf(word, at + 1)) {
                            if (end > at && end < at + word.size())
                                return word + " at " + QString::number(width);
                        }
                    }
                }
            }
            return QString();
        };
        int unmarkedBreaksInWords = 0;
        for (QLabel* label : labelsOf(*delegate)) {
            QVERIFY2(breaksInsideAWord(label->text(), label->font()).isEmpty(),
                     qPrintable(breaksInsideAWord(label->text(), label->font()) + " in " +
                                label->text()));
            unmarkedBreaksInWords +=
                !breaksInsideAWord(visible(label->text()), label->font()).isEmpty();
        }
        QVERIFY(unmarkedBreaksInWords > 0);
    }
};

QTEST_MAIN(HelperWindowTest)
#include "helper_window_test.moc"
