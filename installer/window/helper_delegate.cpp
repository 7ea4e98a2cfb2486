#include "installer/window/helper_delegate.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>

#include "installer/core/home_folder.h"
#include "installer/core/release_config.h"
#include "installer/window/appearance.h"
#include "installer/window/background_view.h"
#include "installer/window/bundle_resources.h"
#include "installer/window/content_scroller.h"
#include "installer/window/helper_palette.h"
#include "installer/window/helper_style.h"
#include "installer/window/launch_options.h"
#include "installer/window/preferred_language.h"
#include "installer/window/preview_rendering.h"
#include "installer/window/removal_alert.h"
#include "installer/window/semantic_colours.h"
#include "installer/window/status_announcement.h"
#include "installer/window/status_box.h"
#include "installer/window/status_texts.h"
#include "installer/window/symbol_view.h"
#include "installer/window/text_size.h"
#include "installer/window/window_icon.h"
#include "layout/platform_layout.h"
#include "lumensnap/build_config.h"

namespace lumensnap::window {
namespace {

constexpr int windowWidth = 660;
constexpr int windowHeight = 650;
constexpr int columnInsetX = 30;
constexpr int columnInsetTop = 24;
constexpr int markWidth = 36;
const QString markSymbol = QStringLiteral("square.on.square");

QString describe(const std::exception& failure) {
    return QString::fromUtf8(failure.what());
}

QString describeCurrentFailure() {
    try {
        throw;
    } catch (const std::exception& failure) {
        return describe(failure);
    } catch (...) {
        return QStringLiteral("Unknown failure.");
    }
}

// On the Linux desktop Enter presses the focused button, as Space does. (An auto-default
// button would take Enter too, but outside a dialog it also stops being the default button
// when it loses the focus, and "Check status" would lose its accent fill.)
class DesktopButton : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (layout::enterPressesFocusedButton && enter &&
            (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            animateClick();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// A rounded push button; its size follows its title (fitButtonToTitle).
QPushButton* pushButton(const QString& title) {
    return new DesktopButton(title);
}

// A button's least size, for its title at the desktop's text size, with the breathing room
// of a desktop dialog button.
void fitButtonToTitle(QPushButton& button) {
    const TextSize& size = currentTextSize();
    button.setMinimumSize(0, 0);
    const QSize natural = button.sizeHint();
    button.setMinimumSize(std::max(natural.width() + size.pixels(20), size.pixels(92)),
                          std::max(natural.height(), size.pixels(30)));
}

// The button that Return presses: the style fills it with the accent colour while it is
// enabled, and its title is drawn in the colour made for text on the accent.
void showAsDefault(QPushButton& button, bool isDefault) {
    button.setDefault(isDefault);
    QPalette palette = QApplication::palette(&button);
    if (isDefault) {
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::ButtonText,
                             palette.color(group, QPalette::HighlightedText));
        }
    }
    button.setPalette(palette);
}

// The locale that assistive technologies read for the application, so that a speech engine
// reads the texts in their own language.
void followLanguage(bool japanese) {
    QLocale::setDefault(japanese ? QLocale(QLocale::Japanese, QLocale::Japan)
                                 : QLocale(QLocale::English, QLocale::UnitedStates));
}

QLabel* secondary(QLabel* view) {
    view->setForegroundRole(semantic::secondaryLabel);
    return view;
}

// The system appearance is read once, before our own palette replaces the platform's.
Appearance systemAppearance() {
    static const Appearance appearance = appearanceOf(QApplication::palette());
    return appearance;
}

// Likewise the desktop's font, before ours replaces it.
QFont desktopFont() {
    static const QFont font = QApplication::font();
    return font;
}

}  // namespace

HelperDelegate::Environment HelperDelegate::systemEnvironment() {
    return {.resourceFolder = bundleResourceFolder,
            .home = installer::actualHome,
            .answerRemovalAlert =
                [](QMessageBox& alert) {
                    alert.exec();
                    return confirmsRemoval(alert);
                },
            .symbolNamed = systemSymbol};
}

HelperDelegate::HelperDelegate(QStringList arguments, const QStringList& preferredLanguages,
                               Environment environment)
    : japanese(prefersJapanese(preferredLanguages)),
      args(std::move(arguments)),
      environment(std::move(environment)) {}

HelperDelegate::~HelperDelegate() = default;

QString HelperDelegate::text(const char* english, const char* japaneseText) const {
    return QString::fromUtf8(japanese ? japaneseText : english);
}

std::optional<int> HelperDelegate::applicationDidFinishLaunching() {
    if (const auto language = valueAfterFirst(args, languageOption)) {
        japanese = *language == QStringLiteral("ja");
    }
    if (const auto preview = valueAfterFirst(args, previewStateOption)) state = *preview;
    if (!hasArgument(args, renderPreviewOption)) {
        loadBundle();
    } else if (const auto shown = valueAfterFirst(args, previewDiagnosticOption)) {
        diagnostic = *shown;
    }

    window = std::make_unique<QMainWindow>();
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    window->setFixedSize(windowWidthOnScreen(), currentTextSize().pixels(windowHeight));
    window->setWindowTitle(QString::fromUtf8(texts::windowTitle));
    // Its own icon, so that no window manager shows a generic one.
    window->setWindowIcon(helperIcon());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    applyAppearance();
    buildView();

    if (const auto path = renderPreviewPath(args)) {
        return renderPreview(*contentView, *path, previewScale(args));
    }
    window->show();
    // The offscreen platform has no stacking order and warns on raise().
    if (QGuiApplication::platformName() != QStringLiteral("offscreen")) window->raise();
    window->activateWindow();
    return std::nullopt;
}

void HelperDelegate::loadBundle() {
    try {
        const std::filesystem::path resources = environment.resourceFolder();
        const std::string release = readResource(resources, releaseResource);
        installer::ReleaseConfig config = installer::decodeReleaseConfig(release);
        const std::filesystem::path home = environment.home();
        std::string payload = readResource(resources, payloadResource);
        core =
            std::make_unique<installer::InstallerCore>(home, std::move(config), std::move(payload));
    } catch (...) {
        core.reset();
        state = QStringLiteral("packageError");
        diagnostic = describeCurrentFailure();
    }
}

void HelperDelegate::applyAppearance() const {
    const Appearance appearance = requestedAppearance(args).value_or(systemAppearance());
    QApplication::setStyle(new HelperStyle);
    QApplication::setPalette(helperPalette(appearance));
    const QScreen* screen = QGuiApplication::primaryScreen();
    setCurrentTextSize(desktopTextSize(desktopFont(), screen ? screen->logicalDotsPerInchY() : 96));
    // Noto Sans CJK JP first, so that neither a Chinese locale nor another installed font
    // draws the Japanese texts; sizes in points, so that the desktop's text size counts.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans"),
                      QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(currentTextSize().points(13));
    QApplication::setFont(font);
}

bool HelperDelegate::releaseReady() const {
    return core && core->config.production && core->config.distributionReady.value_or(false);
}

void HelperDelegate::buildView() {
    const TextSize& size = currentTextSize();
    auto* content = new BackgroundView;
    // The content scrolls only when even a window as tall as the screen cannot hold it, so
    // that a failure's details are never cut off.
    window->setCentralWidget(new ContentScroller(content));  // drops the previous content
    contentView = content;

    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(size.pixels(columnInsetX), size.pixels(columnInsetTop),
                              size.pixels(columnInsetX), size.pixels(columnInsetTop));
    outer->setSpacing(0);
    stack = new QWidget;
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(size.pixels(16));
    outer->addWidget(stack);
    outer->addStretch(1);  // nothing pins the column's bottom

    column->addWidget(headerRow());
    subtitle = label(QString(), 15);
    column->addWidget(subtitle);

    // The menu's caption is its label for assistive technologies (a labelled-by relation):
    // the menu's own accessible name is its current value.
    auto* languageRow = new QHBoxLayout;
    languageRow->setSpacing(size.pixels(10));
    languageCaption = new QLabel(QString::fromUtf8(texts::languageMenuAccessibleName));
    languageCaption->setTextFormat(Qt::PlainText);
    languageMenu = new QComboBox;
    languageMenu->addItems(
        {QString::fromUtf8(texts::englishItem), QString::fromUtf8(texts::japaneseItem)});
    languageMenu->setCurrentIndex(japanese ? 1 : 0);
    languageMenu->setAccessibleName(QString::fromUtf8(texts::languageMenuAccessibleName));
    languageMenu->setMinimumWidth(size.pixels(120));
    languageCaption->setBuddy(languageMenu);
    // A choice applies at once, the arrow keys included, and the window keeps its views and
    // the focus on the menu.
    connect(languageMenu, &QComboBox::currentIndexChanged, this, &HelperDelegate::changeLanguage);
    languageRow->addWidget(languageCaption);
    languageRow->addWidget(languageMenu);
    languageRow->addStretch(1);
    column->addLayout(languageRow);

    steps = secondary(label(QString(), 14, QFont::Medium));
    column->addWidget(steps);
    column->addWidget(statusBox());
    releaseNote = secondary(label(QString(), 12, QFont::Medium));
    column->addWidget(releaseNote);
    scopeNote = label(QString(), 12);
    column->addWidget(scopeNote);
    cacheNote = secondary(label(QString(), 12));
    column->addWidget(cacheNote);
    supportLine = label(QString(), 11);
    column->addWidget(supportLine);

    // The reference: Return presses the default action wherever the focus is (a push
    // button's default works only inside a dialog). The Linux desktop: each button takes
    // Enter itself.
    if (!layout::enterPressesFocusedButton) {
        for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
            auto* shortcut = new QShortcut(QKeySequence(key), content);
            connect(shortcut, &QShortcut::activated, this, [this] {
                if (installButton && checkButton) defaultAction()->animateClick();
            });
        }
    }

    showTexts();
    defaultAction()->setFocus();
}

QPushButton* HelperDelegate::defaultAction() const {
    if (state == QStringLiteral("updateReady") && installButton->isEnabled()) return installButton;
    return checkButton;
}

void HelperDelegate::showTexts() {
    followLanguage(japanese);
    setLabelText(*subtitle, text(texts::subtitle));
    setLabelText(*steps, text(texts::steps));
    setLabelText(*releaseNote,
                 text(releaseReady() ? texts::releaseNoteReady : texts::releaseNotePreview));
    setLabelText(*scopeNote, text(texts::scopeNote));
    setLabelText(*cacheNote, text(texts::cacheNote));
    setLabelText(*supportLine,
                 text(texts::supportPrefix) +
                     QString::fromUtf8(build::supportEmail.data(),
                                       static_cast<qsizetype>(build::supportEmail.size())) +
                     text(texts::supportSuffix));
    statusGroup->setAccessibleName(text(texts::statusAccessibleName));
    for (const auto& [button, title] : {std::pair{installButton.data(), &texts::installButton},
                                        std::pair{checkButton.data(), &texts::checkButton},
                                        std::pair{removeButton.data(), &texts::removeButton}}) {
        button->setText(text(*title));
        button->setAccessibleName(button->text());
        fitButtonToTitle(*button);
    }
    updateStatus();
}

QWidget* HelperDelegate::headerRow() const {
    const TextSize& size = currentTextSize();
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(size.pixels(12));
    if (const std::optional<SystemSymbol> symbol = environment.symbolNamed(markSymbol)) {
        layout->addWidget(new SymbolView(*symbol, size.pixels(markWidth)), 0, Qt::AlignVCenter);
    }
    layout->addWidget(label(QString::fromUtf8(texts::title), 25, QFont::Bold), 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

QWidget* HelperDelegate::statusBox() {
    const TextSize& size = currentTextSize();
    auto* box = new StatusBox;
    statusGroup = box;
    auto* inner = new QVBoxLayout(box);
    const int margin = size.pixels(StatusBox::contentMargin);
    inner->setContentsMargins(margin, margin, margin, margin);
    inner->setSpacing(size.pixels(10));

    // The headline is the status's summary: its accessible name is the text shown and its
    // description the detail, and it takes the focus after each action so that a screen
    // reader reads the outcome.
    output = label(QString(), 16, QFont::DemiBold);
    makeTabStop(*output, true);
    inner->addWidget(output);
    detail = label(QString(), 13);
    inner->addWidget(detail);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(size.pixels(10));
    installButton = pushButton(QString());
    connect(installButton, &QPushButton::clicked, this, &HelperDelegate::install);
    checkButton = pushButton(QString());
    connect(checkButton, &QPushButton::clicked, this, &HelperDelegate::check);
    removeButton = pushButton(QString());
    connect(removeButton, &QPushButton::clicked, this, &HelperDelegate::remove);
    for (QPushButton* button : {installButton.data(), checkButton.data(), removeButton.data()}) {
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    inner->addLayout(buttons);
    return box;
}

void HelperDelegate::changeLanguage(int selectedIndex) {
    japanese = selectedIndex == 1;
    showTexts();
}

void HelperDelegate::updateStatus() {
    const StatusTexts texts = statusTexts(state, japanese, diagnostic, facts);
    setLabelText(*output, texts.headline);
    output->setAccessibleDescription(texts.detail);
    setLabelText(*detail, texts.detail, texts.diagnosticLength);
    // A diagnostic is for support: the keyboard reaches it with Tab, selects and copies it.
    makeTabStop(*detail, texts.showsDiagnostic);
    const bool ready = releaseReady();
    installButton->setEnabled(ready);
    removeButton->setEnabled(ready);
    checkButton->setEnabled(core != nullptr);
    if (hasArgument(args, renderPreviewOption)) checkButton->setEnabled(true);
    // The default action moves with the state; the focus follows it when it sat on the other.
    QPushButton* action = defaultAction();
    const bool focusOnAction = installButton->hasFocus() || checkButton->hasFocus();
    showAsDefault(*installButton, action == installButton);
    showAsDefault(*checkButton, action == checkButton);
    if (focusOnAction) action->setFocus();
    fitWindowToContent();
}

int HelperDelegate::windowWidthOnScreen() const {
    const int designed = currentTextSize().pixels(windowWidth);
    const QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen || hasArgument(args, renderPreviewOption)) return designed;
    return std::min(designed, screen->availableGeometry().width());
}

void HelperDelegate::fitWindowToContent() {
    // The window keeps its width and its designed height, and grows downwards when its texts
    // need more (a long failure's details above all), so that no line is ever clipped or
    // squeezed. On screen the free height is the limit, even below the designed height on a
    // small screen (the content scrolls); a rendered preview has none.
    // Styles and fonts reach new widgets when they are polished; measure what will be drawn.
    contentView->ensurePolished();
    QCoreApplication::sendPostedEvents();
    // A window that was never shown hears of no text change, and its layouts keep sizes
    // measured for the old texts: every widget is measured afresh.
    for (QWidget* widget : contentView->findChildren<QWidget*>()) widget->updateGeometry();
    for (QLayout* layout : contentView->findChildren<QLayout*>()) layout->invalidate();
    QLayout* layout = contentView->layout();
    layout->invalidate();
    const int width = windowWidthOnScreen();
    const int needed =
        std::max(currentTextSize().pixels(windowHeight), layout->totalHeightForWidth(width));
    int height = needed;
    const QScreen* screen = window->screen();
    const bool onScreen = screen && !hasArgument(args, renderPreviewOption);
    QRect free;
    if (onScreen) {
        free = screen->availableGeometry();
        const int titleBar = window->frameGeometry().height() - window->height();
        height = std::min(height, free.height() - titleBar);
    }
    // A window never shown (a preview) gets no resize events: content that fits is given its
    // size here, content that scrolls is sized by the scroll area once shown.
    if (height == needed) contentView->resize(width, height);
    if (window->size() != QSize(width, height) || window->minimumHeight() != height)
        window->setFixedSize(width, height);
    // A window that reaches past the free area (it grew, or the screen is small) moves back
    // inside it, its top and left edges first.
    if (onScreen) {
        QRect frame = window->frameGeometry();
        frame.moveBottom(std::min(frame.bottom(), free.bottom()));
        frame.moveRight(std::min(frame.right(), free.right()));
        frame.moveTop(std::max(frame.top(), free.top()));
        frame.moveLeft(std::max(frame.left(), free.left()));
        window->move(window->pos() + (frame.topLeft() - window->frameGeometry().topLeft()));
    }
}

void HelperDelegate::fail(const QString& description) {
    state = QStringLiteral("error");
    diagnostic = description;
    facts = {};
}

namespace {

QString qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The change an update makes: from the installed receipt's host to this release's.
HostChange changeTo(const installer::ReleaseConfig& config, const installer::OwnedReceipt& from) {
    return {qstring(from.version), qstring(from.hostSHA256), qstring(config.version),
            qstring(config.hostSHA256)};
}

}  // namespace

void HelperDelegate::learnFacts() {
    const HostChange change = facts.change;
    facts = {};
    if (state == QStringLiteral("updated")) facts.change = change;
    try {
        for (const std::string_view name : core->registeredBrowsers())
            facts.registeredBrowsers.append(qstring(name));
        if (state == QStringLiteral("updateReady")) {
            if (const auto installed = core->owned())
                facts.change = changeTo(core->config, *installed);
        }
    } catch (...) {
        // The status was just verified; a change since then only costs these details.
        facts.registeredBrowsers.clear();
    }
    for (const auto& browser : core->sandboxedBrowsers()) {
        const char* sandbox = browser.sandbox == layout::Sandbox::snap ? "snap" : "Flatpak";
        const QString named =
            qstring(browser.name) + QStringLiteral(" (") + QString::fromUtf8(sandbox) + u')';
        (browser.throughPortal ? facts.portalBrowsers : facts.sandboxedBrowsers).append(named);
    }
}

void HelperDelegate::check() {
    if (!core) return;
    try {
        state = stateForStatusText(QString::fromStdString(core->status()));
        diagnostic.clear();
        learnFacts();
    } catch (...) {
        fail(describeCurrentFailure());
    }
    updateStatus();
    announceStatus(*output);
}

void HelperDelegate::install() {
    if (!core) return;
    try {
        // What was there before, to say what the update changed; a refusal comes from
        // install() itself.
        std::optional<installer::OwnedReceipt> before;
        try {
            before = core->owned();
        } catch (...) {
        }
        core->install();
        const bool changedHost = layout::tellsUpdateReady && before && core->updateReady(*before);
        state = changedHost ? QStringLiteral("updated") : QStringLiteral("installed");
        if (changedHost) facts.change = changeTo(core->config, *before);
        diagnostic.clear();
        learnFacts();
    } catch (...) {
        fail(describeCurrentFailure());
    }
    updateStatus();
    announceStatus(*output);
}

void HelperDelegate::remove() {
    if (!core) return;
    const std::unique_ptr<QMessageBox> alert =
        removalAlert(japanese, window.get(), facts.registeredBrowsers);
    if (!environment.answerRemovalAlert(*alert)) {
        // The keyboard focus goes back to the window, even where no window manager gives it.
        window->activateWindow();
        return;
    }
    try {
        core->uninstall();
        state = QStringLiteral("removed");
        diagnostic.clear();
        facts = {};
    } catch (...) {
        fail(describeCurrentFailure());
    }
    updateStatus();
    announceStatus(*output);
}

}  // namespace lumensnap::window
