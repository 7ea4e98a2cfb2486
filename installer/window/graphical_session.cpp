/*
 * Holds back the Qt messages logged between reportMissingDisplayPlainly and
 * stopReportingMissingDisplay. If a fatal one arrives in that span, the prepared text goes to
 * stderr and the process ends with status 1; otherwise the second call replays the held messages
 * in order. A Qt message handler is a plain function without a user pointer, so the steps share
 * their state through namespace variables and a static list.
 */
#include "installer/window/graphical_session.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace lumensnap::window {

namespace {

QtMessageHandler previousHandler = nullptr;
QByteArray missingDisplayMessage;

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
// What the toolkit says while it starts: the platform plugin's complaints ("could not connect
// to display") are dropped when it then gives up, and passed on when it starts after all.
std::vector<HeldMessage>& heldMessages() {
    static std::vector<HeldMessage> held;
    return held;
}

void onToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::fwrite(missingDisplayMessage.constData(), 1,
                    static_cast<std::size_t>(missingDisplayMessage.size()), stderr);
        // Returning would let Qt abort; _Exit ends here without running static destructors or
        // atexit handlers.
        std::_Exit(1);
    }
    // The context only lends its category pointer for this call, so the bytes are copied for the
    // replay.
    heldMessages().push_back({type, QByteArray(context.category), text});
}

}  // namespace

QString noGraphicalSession(bool japanese) {
    if (japanese)
        return QStringLiteral(
            "Lumensnap Helperにはグラフィカルセッションが必要です。X11またはWaylandの画面を開け"
            "ませんでした（DISPLAYとWAYLAND_DISPLAYが未設定か使えません）。\n"
            "画面なしでウィンドウを描くには --render-preview FILE.png を使ってください。\n");
    return QStringLiteral(
        "Lumensnap Helper needs a graphical session: no X11 or Wayland display could be opened "
        "(DISPLAY and WAYLAND_DISPLAY are unset or unusable).\n"
        "To draw the window without a display, use: --render-preview FILE.png\n");
}

bool namesADisplay() {
    // An empty value counts as unset: DISPLAY="" alone gives false.
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

void reportMissingDisplayPlainly(const QString& message) {
    missingDisplayMessage = message.toUtf8();
    previousHandler = qInstallMessageHandler(onToolkitMessage);
}

void stopReportingMissingDisplay() {
    // Restored before the replay, so that a message logged meanwhile cannot grow the list being
    // iterated.
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage& message : heldMessages()) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        if (previousHandler)
            previousHandler(message.type, context, message.text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(message.text));
    }
    heldMessages().clear();
}

}  // namespace lumensnap::window
