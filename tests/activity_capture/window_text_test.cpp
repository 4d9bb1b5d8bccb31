#include "activity_capture/window_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvin::activity {
namespace {

using namespace std::string_literals;

const std::string fffd = "\xEF\xBF\xBD";

TEST(DecodeUtf8Lossy, ReplacesEachMaximalInvalidSubpart) {
    struct Case {
        std::string name, bytes, expected;
    };
    const Case cases[] = {
        {"plain ASCII", "Terminal", "Terminal"},
        {"multi-byte kept", "main.cpp \xE2\x80\x94 Code \xF0\x9F\x98\x80",
         "main.cpp \xE2\x80\x94 Code \xF0\x9F\x98\x80"},
        {"lone continuation byte", "a\x80z", "a" + fffd + "z"},
        {"invalid lead byte", "a\xFFz", "a" + fffd + "z"},
        {"truncated sequence counts once", "a\xE2\x80z", "a" + fffd + "z"},
        {"truncated at the end", "ab\xF0\x9F\x98", "ab" + fffd},
        {"overlong encoding", "\xC0\xAF", fffd + fffd},
        {"overlong three-byte form", "\xE0\x80\xAF", fffd + fffd + fffd},
        {"UTF-16 surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"NUL kept", "a\0b"s, "a\0b"s},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_utf8_lossy(c.bytes), c.expected);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.expected);
    }
}

TEST(DecodeLatin1, MapsHighBytesToTheirCodePoints) {
    EXPECT_EQ(decode_latin1("caf\xE9 \xA9 \xFF"), "caf\xC3\xA9 \xC2\xA9 \xC3\xBF");
    EXPECT_EQ(decode_latin1("xterm"), "xterm");
}

TEST(AppNameFromWmClass, TakesTheLastNonEmptyPiece) {
    struct Case {
        std::string name, bytes, expected;
    };
    const Case cases[] = {
        {"instance and class", "code\0Code\0"s, "Code"},
        {"no trailing NUL", "navigator\0Firefox"s, "Firefox"},
        {"single piece", "xterm", "xterm"},
        {"empty pieces dropped", "\0gimp\0\0\0"s, "gimp"},
        {"only NULs", "\0\0"s, ""},
        {"empty", "", ""},
        {"UTF-8 class",
         "\xC3\xA9"
         "diteur\0\xC3\x89"
         "diteur\0"s,
         "\xC3\x89"
         "diteur"},
        {"not UTF-8 counts as empty",
         "code\0C\xF6"
         "de\0"s,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app_name_from_wm_class(c.bytes), c.expected);
    }
}

}  // namespace
}  // namespace quorvin::activity
