#include "installer/window/command_line.h"

#include "installer/window/launch_options.h"
#include "installer/window/window_texts.h"
#include "layout/platform_layout.h"

namespace lumensnap::window {
namespace {

const QString command = QStringLiteral("lumensnap-helper");

QString usage() {
    return QStringLiteral(
        "Usage: lumensnap-helper [--language ja|en] [--dark | --light]\n"
        "       lumensnap-helper --render-preview FILE.png [--language ja|en] [--dark | --light]\n"
        "                        [--preview-state STATE] [--preview-diagnostic TEXT]\n"
        "                        [--preview-scale 2]\n"
        "\n"
        "Opens the Lumensnap Helper window, which installs, checks, updates and removes the\n"
        "Lumensnap native-messaging host for the current user.\n"
        "\n"
        "  --language CODE        Japanese when CODE is ja, English otherwise (the default\n"
        "                         follows the desktop's language)\n"
        "  --dark, --light        the dark or the light appearance\n"
        "  --render-preview FILE  draw the window into the PNG file FILE and exit; needs no\n"
        "                         display\n"
        "  --preview-state STATE  show the status of STATE (installed, notInstalled, removed,\n"
        "                         updateReady, updated, packageError, error)\n"
        "  --preview-diagnostic TEXT  the details shown by a rendered error state\n"
        "  --preview-scale 2      render at twice the pixel density\n"
        "  --help                 print this help and exit\n"
        "  --version              print the version and exit\n");
}

}  // namespace

std::optional<CommandLineAnswer> commandLineAnswer(const QStringList& args) {
    if (!layout::commandLineUsage) return std::nullopt;
    const QStringList given = args.mid(1);  // the program path is no option
    if (given.contains(QStringLiteral("--help"))) return CommandLineAnswer{0, usage(), {}};
    if (given.contains(QStringLiteral("--version")))
        return CommandLineAnswer{0, QString::fromUtf8(texts::windowTitle) + u'\n', {}};
    for (const QString& option : {languageOption, previewStateOption, renderPreviewOption,
                                  previewDiagnosticOption, previewScaleOption}) {
        if (given.contains(option) && !valueAfterFirst(given, option))
            return CommandLineAnswer{
                2,
                {},
                command + QStringLiteral(": ") + option +
                    QStringLiteral(" needs a value (see lumensnap-helper --help)\n")};
    }
    return std::nullopt;
}

}  // namespace lumensnap::window
