// The built host, started the way the browser starts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/channel/limits.h"
#include "tests/support/host_process.h"

namespace lumensnap::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json errorReply(const std::string& text) {
    return json{{"ok", false}, {"error", text}};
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
        EXPECT_FALSE(fs::exists(home.path() / "Library/Caches/LumensnapStore"));
    }
}

TEST(HostEntry, HelloAnswersTheSameBytesEveryTimeAndTouchesNoStorage) {
    TemporaryHome home;
    HostProcess host({.home = home.path()});
    for (int i = 0; i < 3; ++i) host.send(json{{"op", "hello"}, {"v", 1}});
    EXPECT_EQ(host.wait(), 0);
    const std::string reply = R"({"ok":true,"origin":")" + host::allowedOrigin +
                              R"(","platform":"macOS","protocol":1,"version":"0.4.0"})";
    EXPECT_EQ(host.leftoverOutput(), frame(reply) + frame(reply) + frame(reply));
    EXPECT_EQ(host.standardError(), "");
    EXPECT_FALSE(fs::exists(home.path() / "Library/Caches/LumensnapStore"));
}

TEST(HostEntry, AnInputClosedAtOnceEndsCleanly) {
    TemporaryHome home;
    HostProcess host({.home = home.path()});
    EXPECT_EQ(host.wait(), 0);
    EXPECT_EQ(host.leftoverOutput(), "");
    EXPECT_FALSE(fs::exists(home.path() / "Library/Caches/LumensnapStore"));
}

TEST(HostEntry, FramingFailuresGetOneReplyAndStatusOne) {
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
        host.closeInput();
        EXPECT_EQ(host.readReply(), errorReply(c.reply));
        EXPECT_EQ(host.wait(), 1);
        EXPECT_EQ(host.leftoverOutput(), "");
        EXPECT_EQ(host.standardError(), "");
    }
}

TEST(HostEntry, MessageRefusalsGetOneReplyAndStatusZero) {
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
        EXPECT_EQ(fs::exists(root / ".lock"), c.opensStorage);
        if (c.opensStorage) {
            EXPECT_EQ(modeOf(root.parent_path()), 0700u);
            EXPECT_EQ(modeOf(root), 0700u);
            EXPECT_EQ(modeOf(root / ".lock"), 0600u);
        }
    }
}

}  // namespace
}  // namespace lumensnap::testing
