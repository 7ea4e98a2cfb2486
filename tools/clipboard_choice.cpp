// lumensnap-clipboard-choice: says which clipboard the host would use in this
// session, by the host's own rule: "wayland" for a Wayland session whose
// compositor offers data-control, otherwise "x11". The demo uses it to say
// which clipboard it used and to read that one back.
#include <iostream>

#include "host/clipboard/desktop_clipboard.h"

int main() {
    using namespace lumensnap::host;
    const DesktopChoice choice = chooseDesktopClipboard();
    std::cout << (choice == DesktopChoice::wayland ? "wayland" : "x11") << '\t' << describe(choice)
              << '\n';
    return 0;
}
