#pragma once

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "installer/core/installer_core.h"
#include "installer/window/label.h"
#include "installer/window/status_texts.h"
#include "installer/window/system_symbol.h"
#include "installer/window/window_texts.h"

class QComboBox;
class QLabel;
class QMessageBox;

namespace lumensnap::window {

// The installer application's delegate: owns the one window, the installer core and the
// views that the status and the actions update.
class HelperDelegate : public QObject {
  public:
    // Where start-up finds its inputs; tests point these elsewhere.
    struct Environment {
        std::function<std::filesystem::path()> resourceFolder;
        std::function<std::filesystem::path()> home;
        // Runs the removal alert and answers whether it was confirmed.
        std::function<bool(QMessageBox&)> answerRemovalAlert;
        std::function<std::optional<SystemSymbol>(const QString&)> symbolNamed;
    };
    static Environment systemEnvironment();

    // `args` are the process's arguments, program path first, captured before the toolkit
    // sees them; `preferredLanguages` the user's, most preferred first.
    HelperDelegate(QStringList args, const QStringList& preferredLanguages,
                   Environment environment = systemEnvironment());
    ~HelperDelegate() override;

    // Reads the launch options, loads the bundle, builds and shows the window. Returns an
    // exit status when the process must end here (preview rendering).
    std::optional<int> applicationDidFinishLaunching();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }

    void buildView();
    void changeLanguage(int selectedIndex);
    void updateStatus();
    void check();
    void install();
    void remove();

    // The English or the Japanese text, as `japanese` says.
    QString text(const char* english, const char* japanese) const;
    QString text(const Localized& both) const { return text(both.english, both.japanese); }

    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<installer::InstallerCore> core;
    QPointer<QWidget> stack;  // the main column
    QPointer<QLabel> output;
    QPointer<QLabel> detail;
    QPointer<QPushButton> installButton;
    QPointer<QPushButton> checkButton;
    QPointer<QPushButton> removeButton;
    QString state = QStringLiteral("unknown");
    QString diagnostic;
    // What Check and Install learnt besides the state: the browsers registered, the sandboxed
    // browsers found, and the host an update replaces; only the Linux edition learns them.
    InstallationFacts facts;
    bool japanese;
    const QStringList args;

    // The content view and the language menu of the current build, for tests and rendering.
    QPointer<QWidget> contentView;
    QPointer<QComboBox> languageMenu;
    // The menu's caption, which names it for assistive technologies.
    QPointer<QLabel> languageCaption;

  private:
    void loadBundle();
    bool releaseReady() const;
    QWidget* headerRow() const;
    QWidget* statusBox();
    void applyAppearance() const;
    // Puts the texts of the current language into the views already built, so that the
    // window keeps its views, and the keyboard focus where it is, on a language change.
    void showTexts();
    void fitWindowToContent();
    // The window's width: the designed width at the desktop's text size, within the screen.
    int windowWidthOnScreen() const;
    // Records a failed action in the status box.
    void fail(const QString& description);
    // Asks the core what the status shows besides the state; what it cannot tell stays empty.
    void learnFacts();
    // The button that Return presses and that holds the focus: "Install / Update" while an
    // update is ready and may be made, else "Check status".
    QPushButton* defaultAction() const;

    Environment environment;
    // The fixed texts of the current build, refilled on a language change.
    QPointer<QWidget> statusGroup;
    QPointer<QLabel> subtitle, steps, releaseNote, scopeNote, cacheNote, supportLine;
};

}  // namespace lumensnap::window
