#include <QApplication>
#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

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

    // Qt would abort (status 134) with advice to reinstall; a missing display is said plainly.
    if (!rendering && !namesADisplay()) {
        std::fwrite(noGraphicalSession.data(), 1, noGraphicalSession.size(), stderr);
        return 1;
    }
    reportMissingDisplayPlainly();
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
