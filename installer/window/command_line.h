#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lumensnap::window {

// What the program says and its exit status when the command line alone settles the run,
// before any window or display: "--help" and "--version" (status 0, on standard output), an
// option whose value is missing (status 2, one line on standard error). The reference launch
// options answer none of these, so there it is always nothing.
struct CommandLineAnswer {
    int status;
    QString standardOutput;
    QString standardError;
};
std::optional<CommandLineAnswer> commandLineAnswer(const QStringList& args);

}  // namespace lumensnap::window
