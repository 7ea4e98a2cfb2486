#include <QApplication>
#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

#include "installer/window/command_line.h"
#include "installer/window/graphical_session.h"
#include "installer/window/helper_delegate.h"
#include "installer/window/launch_options.h"
#include "installer/window/preferred_language.h"

int main(int argc, char** argv) {
    using namespace lumensnap::window;

    // Under a file size limit a write past it must fail with EFBIG, so that the installer
    // rolls back, rather than kill the process halfway through an install.
    std::signal(SIGXFSZ, SIG_IGN);

    // The launch options are read from the arguments exactly as given, before the toolkit
    // could take any of them for its own.
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);

    // The toolkit sees none of the user's arguments. Rendering a preview must work with no
    // display at all, so it always draws offscreen.
    char offscreen[] = "offscreen";
    char platform[] = "-platform";
    const bool rendering = renderPreviewPath(args).has_value();
    std::vector<char*> toolkitArgs{argc > 0 ? argv[0] : nullptr};
    if (rendering) {
        toolkitArgs.push_back(platform);
        toolkitArgs.push_back(offscreen);
    }
    int toolkitCount = static_cast<int>(toolkitArgs.size());
    toolkitArgs.push_back(nullptr);

    // --help, --version and usage errors need no display.
    if (const std::optional<CommandLineAnswer> answer = commandLineAnswer(args)) {
        const QByteArray out = answer->standardOutput.toUtf8();
        const QByteArray err = answer->standardError.toUtf8();
        std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
        std::fwrite(err.constData(), 1, static_cast<std::size_t>(err.size()), stderr);
        return answer->status;
    }

    // Qt would abort (status 134) with advice to reinstall; a missing display is said plainly,
    // in the language the window would have used.
    const QByteArray missingDisplay =
        noGraphicalSession(startsInJapanese(args, systemPreferredLanguages())).toUtf8();
    if (!rendering && !namesADisplay()) {
        std::fwrite(missingDisplay.constData(), 1, static_cast<std::size_t>(missingDisplay.size()),
                    stderr);
        return 1;
    }
    reportMissingDisplayPlainly(QString::fromUtf8(missingDisplay));
    QApplication app(toolkitCount, toolkitArgs.data());
    stopReportingMissingDisplay();
    QApplication::setApplicationName(QStringLiteral("Lumensnap Helper"));
    QApplication::setApplicationVersion(QStringLiteral("0.4.2"));

    HelperDelegate delegate(args, systemPreferredLanguages());
    QApplication::setQuitOnLastWindowClosed(
        delegate.applicationShouldTerminateAfterLastWindowClosed());
    if (const std::optional<int> status = delegate.applicationDidFinishLaunching()) {
        return *status;
    }
    QApplication::exec();
    return 0;
}
