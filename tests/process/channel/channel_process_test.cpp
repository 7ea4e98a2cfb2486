// The built host, started the way the browser starts it.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ctime>

#include <filesystem>
#include <string>
#include <vector>

#include "host/common/limits.h"
#include "layout/platform_layout.h"
#include "lumensnap/build_config.h"
#include "tests/support/host_process.h"

namespace lumensnap::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the built host as a child process and checks its framed JSON protocol from outside: which
// callers it accepts, how it refuses bad input, and when it locks, fills and empties its cache. A
// test makes a TemporaryHome, starts a HostProcess on it, sends messages, then compares replies,
// exit status and the files left behind. The order of the final calls matters: readReply() or
// request() takes one reply off the stream, wait() gives the exit status, and an empty
// leftoverOutput() after that shows nothing more was written.
json errorReply(const std::string& text) {
    return json{{"ok", false}, {"error", text}};
}
json okReply() {
    return json{{"ok", true}};
}

TEST(HostEntry, AnyOtherCallerIsRefusedOnStandardErrorAlone) {
    const std::string rightOrigin = host::allowedOrigin;
    const struct {
        const char* name;
        std::optional<std::string> origin;
    } cases[] = {
        {"no argument", std::nullopt},
        {"another extension", "chrome-extension://" + std::string(32, 'a') + "/"},
        {"no final slash", rightOrigin.substr(0, rightOrigin.size() - 1)},
        {"upper case", "CHROME-EXTENSION://" + rightOrigin.substr(19)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        HostProcess host({.home = home.path(), .origin = c.origin, .noOrigin = !c.origin});
        host.send(json{{"op", "hello"}, {"v", 1}});
        EXPECT_EQ(host.wait(), 1);
        EXPECT_EQ(host.standardError(), "Lumensnap: caller origin rejected.\n");
        EXPECT_EQ(host.leftoverOutput(), "");
        // The parent of the cache root must be missing too: a refused caller is turned away before
        // any folder is created.
        EXPECT_FALSE(fs::exists(home.cacheRoot().parent_path()));
    }
}

// Firefox starts the host with the manifest's absolute path and the add-on ID, and with
// nothing else; the Linux edition takes exactly that form, the reference knows Chrome alone.
TEST(HostEntry, FirefoxsFormIsTakenExactlyAndHelloNamesTheAddOn) {
    const std::string manifestName = std::string(build::hostName) + ".json";
    const std::string userManifest = "/home/ann/.mozilla/native-messaging-hosts/" + manifestName;
    const std::string addon(build::firefoxAddonID);
    // The rows expected to pass take their answer from layout::acceptsFirefox, so in a layout
    // without that form every row must be refused. The other rows break one rule each: substr(9)
    // drops as many characters as "LUMENSNAP" has, and size() - 5 cuts exactly ".json".
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool accepted;
    } cases[] = {
        {"the user's manifest", {userManifest, addon}, layout::acceptsFirefox},
        {"the system's manifest",
         {"/usr/lib/mozilla/native-messaging-hosts/" + manifestName, addon},
         layout::acceptsFirefox},
        {"another add-on", {userManifest, "other@lumensnap.example"}, false},
        {"the add-on ID in another case", {userManifest, "LUMENSNAP" + addon.substr(9)}, false},
        {"a relative path", {"native-messaging-hosts/" + manifestName, addon}, false},
        {"another host's manifest",
         {"/home/ann/.mozilla/native-messaging-hosts/org.other.json", addon},
         false},
        {"the host's name with more after it", {userManifest + ".bak", addon}, false},
        {"the host's name without .json",
         {userManifest.substr(0, userManifest.size() - 5), addon},
         false},
        {"three arguments", {userManifest, addon, "extra"}, false},
        {"Chrome's origin for the add-on ID", {userManifest, host::allowedOrigin}, false},
        {"the add-on ID alone", {addon}, false},
        {"the two swapped", {addon, userManifest}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        HostProcess host({.home = home.path(), .arguments = c.arguments});
        host.send(json{{"op", "hello"}, {"v", 1}});
        if (c.accepted) {
            EXPECT_EQ(host.wait(), 0);
            EXPECT_EQ(host.standardError(), "");
            // The whole framed output is compared as bytes, not parsed. nlohmann::json keeps
            // object keys sorted, so dump() yields ok, origin, platform, protocol, version, and
            // the host must write them in that order without spaces.
            EXPECT_EQ(host.leftoverOutput(), frame(json{{"ok", true},
                                                        {"origin", addon},
                                                        {"platform", layout::helloPlatform},
                                                        {"protocol", 1},
                                                        {"version", "0.4.0"}}
                                                       .dump()));
        } else {
            EXPECT_EQ(host.wait(), 1);
            EXPECT_EQ(host.standardError(), "Lumensnap: caller origin rejected.\n");
            EXPECT_EQ(host.leftoverOutput(), "");
        }
        EXPECT_FALSE(fs::exists(home.cacheRoot().parent_path()));
    }
}

TEST(HostEntry, HelloAnswersTheSameBytesEveryTimeAndTouchesNoStorage) {
    TemporaryHome home;
    HostProcess host({.home = home.path()});
    // All three requests are queued before any reply is read, so the host has to answer them one
    // by one from a filled pipe.
    for (int i = 0; i < 3; ++i) host.send(json{{"op", "hello"}, {"v", 1}});
    EXPECT_EQ(host.wait(), 0);
    // Spelled out by hand rather than built with dump(), so the expected key order and spacing
    // don't depend on the JSON library the test uses.
    const std::string reply = R"({"ok":true,"origin":")" + host::allowedOrigin +
                              R"(","platform":")" + std::string(layout::helloPlatform) +
                              R"(","protocol":1,"version":"0.4.0"})";
    EXPECT_EQ(host.leftoverOutput(), frame(reply) + frame(reply) + frame(reply));
    EXPECT_EQ(host.standardError(), "");
    EXPECT_FALSE(fs::exists(home.cacheRoot().parent_path()));
}

TEST(HostEntry, AnInputClosedAtOnceEndsCleanly) {
    TemporaryHome home;
    HostProcess host({.home = home.path()});
    // End of input between messages is a normal finish with status 0. The next test has the other
    // case, an end inside a message, which gives an error reply and status 1.
    EXPECT_EQ(host.wait(), 0);
    EXPECT_EQ(host.leftoverOutput(), "");
    EXPECT_FALSE(fs::exists(home.cacheRoot().parent_path()));
}

TEST(HostEntry, FramingFailuresGetOneReplyAndStatusOne) {
    // Explicit lengths keep the zero bytes in the strings. The cut body is 7 bytes: a 4-byte
    // length announcing 6, then 3 of those 6. Bytes 01 00 04 00 read little-endian as 262145,
    // which is 256 KiB plus one. No body follows either bad length, yet the reply is about the
    // limit and not an incomplete message, so the length must be judged before the body is read. A
    // bare 7 is valid JSON but shares the reply of malformed text, while an array has its own.
    const struct {
        const char* name;
        std::string input;
        const char* reply;
    } cases[] = {
        {"end inside the length", std::string("\x05\x00", 2), "Incomplete native message."},
        {"end inside the body", frame("{\"op\":").substr(0, 7), "Incomplete native message."},
        {"zero length", std::string(4, '\0'), "Native message exceeds the bounded protocol limit."},
        {"length past the bound", std::string("\x01\x00\x04\x00", 4),
         "Native message exceeds the bounded protocol limit."},
        {"array", frame("[]"), "Expected a JSON object."},
        {"scalar", frame("7"), "Local native operation failed."},
        {"malformed", frame("{\"op\""), "Local native operation failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        HostProcess host({.home = home.path()});
        host.sendRaw(c.input);
        // The two truncated inputs need this: until the pipe closes, the host can't tell a missing
        // rest from a slow sender.
        host.closeInput();
        EXPECT_EQ(host.readReply(), errorReply(c.reply));
        EXPECT_EQ(host.wait(), 1);
        EXPECT_EQ(host.leftoverOutput(), "");
        EXPECT_EQ(host.standardError(), "");
    }
}

TEST(HostEntry, MessageRefusalsGetOneReplyAndStatusZero) {
    // These bodies arrive in valid frames, so the host refuses them with status 0, unlike a
    // framing failure. They are kept as text because a json value couldn't carry 1e400 or the
    // exact integer 2^64. A bad hello is refused before storage is opened; a missing or unknown
    // operation is refused after it, which opensStorage records.
    const struct {
        const char* name;
        std::string body;
        const char* reply;
        bool opensStorage;
    } cases[] = {
        {"hello with an extra key", R"({"op":"hello","v":1,"x":0})", "Unsupported message schema.",
         false},
        {"hello version 2", R"({"op":"hello","v":2})", "Unsupported message schema.", false},
        {"hello with a string version", R"({"op":"hello","v":"1"})", "Expected an integer field.",
         false},
        {"hello with a boolean version", R"({"op":"hello","v":true})", "Expected an integer field.",
         false},
        {"hello with a version past 2^64", R"({"op":"hello","v":18446744073709551616})",
         "Expected an integer field.", false},
        {"hello with a version past the doubles", R"({"op":"hello","v":1e400})",
         "Expected an integer field.", false},
        {"empty object", "{}", "Missing operation.", true},
        {"numeric operation", R"({"op":3})", "Missing operation.", true},
        {"operation in another case", R"({"op":"Commit","v":1})", "Unknown native operation.",
         true},
        {"unknown operation", R"({"op":"paste","v":1})", "Unknown native operation.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        HostProcess host({.home = home.path()});
        host.sendBody(c.body);
        // Anything after the error reply is never read.
        host.send(json{{"op", "hello"}, {"v", 1}});
        EXPECT_EQ(host.readReply(), errorReply(c.reply));
        EXPECT_EQ(host.wait(), 0);
        EXPECT_EQ(host.leftoverOutput(), "");
        const fs::path root = home.cacheRoot();
        // The lock file serves as the sign that storage was opened, so it must be absent for the
        // hello rows as well as present for the others.
        EXPECT_EQ(fs::exists(root / ".lock"), c.opensStorage);
        if (c.opensStorage) {
            EXPECT_EQ(modeOf(root.parent_path()), 0700u);
            EXPECT_EQ(modeOf(root), 0700u);
            EXPECT_EQ(modeOf(root / ".lock"), 0600u);
        }
    }
}

// Started with standard output closed, the host must not let a file it opens
// take descriptor 1: the reply fails as a write and nothing lands in the cache.
TEST(HostEntry, AClosedStandardOutputFailsTheReplyAndLeavesTheCacheAlone) {
    TemporaryHome home;
    HostProcess host({.home = home.path(), .closedOutput = true});
    // An empty object is used because its refusal comes after storage is opened. A hello would
    // open no file, and descriptor 1 would never be at risk.
    host.sendBody("{}");
    EXPECT_EQ(host.wait(), 1);
    EXPECT_EQ(host.leftoverOutput(), "");
    const fs::path lock = home.cacheRoot() / ".lock";
    ASSERT_TRUE(fs::exists(lock));
    // POSIX gives a newly opened file the lowest free descriptor, so with 1 closed the lock file
    // could receive the reply. Any size above zero would mean it did.
    EXPECT_EQ(fs::file_size(lock), 0u);
}

json beginMessage(const std::string& batch) {
    return json{{"op", "begin"}, {"v", 1}, {"batch", batch}, {"count", 1}};
}

const std::string batchID = "6f9619ff-8b86-d011-b42d-00c04fc964ff";

TEST(HostLoop, HelloAfterATransferStartedIsRefusedAndTheBatchRemoved) {
    TemporaryHome home;
    HostProcess host({.home = home.path()});
    EXPECT_EQ(host.request(beginMessage(batchID)), okReply());
    // The folder has to exist once begin is answered; otherwise its absence at the end would prove
    // nothing.
    EXPECT_TRUE(fs::is_directory(home.cacheRoot() / ("partial-" + batchID)));
    EXPECT_EQ(host.request(json{{"op", "hello"}, {"v", 1}}),
              errorReply("Diagnostic must precede transfer."));
    EXPECT_EQ(host.wait(), 0);
    // Looked at after the exit, since the error reply by itself doesn't say that the removal is
    // finished.
    EXPECT_FALSE(fs::exists(home.cacheRoot() / ("partial-" + batchID)));
}

TEST(HostLoop, ClosingTheInputMidBatchRemovesTheBatchAndFreesTheLock) {
    TemporaryHome home;
    HostProcess first({.home = home.path()});
    EXPECT_EQ(first.request(beginMessage(batchID)), okReply());

    // While the first host holds the storage, a second one is refused at once.
    HostProcess second({.home = home.path()});
    // The second host asks for the same batch ID on purpose. Its refusal must not remove the
    // folder of that name, which belongs to the first host and is checked after the second has
    // ended.
    EXPECT_EQ(second.request(beginMessage(batchID)),
              errorReply("Another copy is active or cache lock is unsafe."));
    EXPECT_EQ(second.wait(), 0);
    EXPECT_TRUE(fs::is_directory(home.cacheRoot() / ("partial-" + batchID)));

    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(first.leftoverOutput(), "");
    EXPECT_FALSE(fs::exists(home.cacheRoot() / ("partial-" + batchID)));

    HostProcess third({.home = home.path()});
    // Succeeds only if both the lock and the folder of the same ID are gone.
    EXPECT_EQ(third.request(beginMessage(batchID)), okReply());
}

TEST(HostLoop, AnExpiredLeftoverIsSweptBeforeTheFirstReply) {
    TemporaryHome home;
    const fs::path leftover = home.cacheRoot() / ("partial-" + batchID);
    fs::create_directories(leftover);
    // create_directories follows the umask, so all three levels are set to 0700, the mode the host
    // gives its own cache folders.
    for (const auto& dir : {leftover.parent_path().parent_path(), leftover.parent_path(), leftover})
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    // Access and modification time both go back 601 seconds, one second more than ten minutes.
    // This comes last because creating something inside the folder would renew its modification
    // time.
    timespec times[2] = {{::time(nullptr) - 601, 0}, {::time(nullptr) - 601, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, leftover.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    // Reusing the identifier succeeds only because the sweep removed the leftover first.
    HostProcess host({.home = home.path()});
    EXPECT_EQ(host.request(beginMessage(batchID)), okReply());
    EXPECT_EQ(host.wait(), 0);
}

}  // namespace
}  // namespace lumensnap::testing
