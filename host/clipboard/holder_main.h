#pragma once

#include <string_view>

namespace lumensnap::host {

// The argument with which a program that can hold the clipboard is started
// as its holder. The host's main, and every test program that writes to a
// real clipboard, answer it before anything else.
inline constexpr std::string_view holderArgument = "--lumensnap-clipboard-holder";

inline bool isHolderInvocation(int argc, char** argv) {
    return argc == 2 && argv[1] == holderArgument;
}

// The holder's whole life: reads its request from descriptor 3 (the control
// socket, every other descriptor but 0-2 closed, those on /dev/null), takes
// the clipboard, reports "owned" or "failed …" and serves until it ends.
// Returns the exit status.
int runClipboardHolder();

}  // namespace lumensnap::host
