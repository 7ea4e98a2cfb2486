// The main of test programs that write to a real clipboard: the clipboard
// holder is the running program started afresh, so it must answer as one.
#include <gtest/gtest.h>

#include "host/clipboard/holder_main.h"

int main(int argc, char** argv) {
    if (lumensnap::host::isHolderInvocation(argc, argv))
        return lumensnap::host::runClipboardHolder();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
