// The tools' JSON writer: what each byte becomes, and that what it writes
// reads back with another reader as the text it was given.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "jsontext/json_writer.h"

namespace {

using jsontext::jsonString;
using Json = nlohmann::json;

TEST(JsonString, EscapesQuotesAndControls) {
    EXPECT_EQ(jsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(jsonString("\n\t\r\x01\x7F"), "\"\\n\\t\\r\\u0001\\u007F\"");
    EXPECT_EQ(jsonString(std::string("a\0b", 3)), "\"a\\u0000b\"");
    EXPECT_EQ(jsonString("\b\f\x1F/"), "\"\\u0008\\u000C\\u001F/\"");
}

struct Utf8Case {
    const char *input;
    const char *json; // without the quotes
};

class JsonUtf8 : public testing::TestWithParam<Utf8Case> {};

// Valid UTF-8 passes through; each byte outside a valid sequence becomes the
// escape \uFFFD, while a U+FFFD of the text itself stays its three bytes.
TEST_P(JsonUtf8, PassesValidSequencesAndReplacesEachInvalidByte) {
    EXPECT_EQ(jsonString(GetParam().input), std::string("\"") + GetParam().json + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, JsonUtf8,
    testing::Values(Utf8Case{"caf\xC3\xA9", "caf\xC3\xA9"},                   // 2 bytes
                    Utf8Case{"\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},             // 3 bytes
                    Utf8Case{"\xF0\x9F\x8E\xA5", "\xF0\x9F\x8E\xA5"},       // 4 bytes
                    Utf8Case{"\xEF\xBF\xBF", "\xEF\xBF\xBF"},                 // U+FFFF
                    Utf8Case{"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},       // U+10FFFF
                    Utf8Case{"\xEF\xBF\xBD\xFF", "\xEF\xBF\xBD\\uFFFD"},      // U+FFFD, then a bad byte
                    Utf8Case{"caf\xE9", "caf\\uFFFD"},                          // Latin-1
                    Utf8Case{"\xC3", "\\uFFFD"},                                // cut short
                    Utf8Case{"\xE2\x82", "\\uFFFD\\uFFFD"},                   // cut short
                    Utf8Case{"\xC0\xAF", "\\uFFFD\\uFFFD"},                   // overlong
                    Utf8Case{"\xE0\x80\xAF", "\\uFFFD\\uFFFD\\uFFFD"},      // overlong
                    Utf8Case{"\xED\xA0\x80", "\\uFFFD\\uFFFD\\uFFFD"},      // surrogate
                    Utf8Case{"\xF4\x90\x80\x80", "\\uFFFD\\uFFFD\\uFFFD\\uFFFD"}, // > U+10FFFF
                    Utf8Case{"\x80" "a", "\\uFFFDa"},                               // lone continuation
                    Utf8Case{"\xC3\xA9\xFF\xC3\xA9", "\xC3\xA9\\uFFFD\xC3\xA9"}));

// Every character from U+0000 to U+00FF, one of each length beyond, and the
// ends of the ranges read back, through another reader, as the text written.
TEST(JsonString, ValidUtf8ReadsBackAsItself) {
    std::string every;
    for (int c = 0; c < 0x80; ++c) {
        every += static_cast<char>(c);
    }
    for (int c = 0x80; c < 0x100; ++c) {
        every += static_cast<char>(0xC0 | (c >> 6));
        every += static_cast<char>(0x80 | (c & 0x3F));
    }
    for (const std::string &text :
         {every, std::string("caf\xC3\xA9"), std::string("\xE2\x82\xAC\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD"),
          std::string("\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"), std::string()}) {
        const Json back = Json::parse(jsonString(text), nullptr, false);
        ASSERT_TRUE(back.is_string()) << jsonString(text);
        EXPECT_EQ(back.get<std::string>(), text);
    }
}

// An object's members keep their order, keys are escaped as values are, and
// a key or value that is not UTF-8 still leaves the object readable.
TEST(JsonObject, WritesMembersInOrderThatReadBack) {
    jsontext::JsonObject o;
    o.add("name", "caf\xC3\xA9").add("count", std::int64_t{-3}).addNull("none");
    o.addStrings("list", {"a\"b", "\xFF"}).addNumbers("numbers", {1, INT64_MIN}).addRaw("raw", "[true]");
    o.add("ke\ny", "");
    const std::string text = o.text();
    EXPECT_EQ(text, "{\"name\":\"caf\xC3\xA9\",\"count\":-3,\"none\":null,\"list\":[\"a\\\"b\",\"\\uFFFD\"],"
                    "\"numbers\":[1,-9223372036854775808],\"raw\":[true],\"ke\\ny\":\"\"}");
    const Json back = Json::parse(text, nullptr, false);
    ASSERT_TRUE(back.is_object()) << text;
    EXPECT_EQ(back.at("name"), "caf\xC3\xA9");
    EXPECT_EQ(back.at("list"), Json::parse(R"(["a\"b","\ufffd"])"));
    EXPECT_EQ(back.at("numbers").at(1).get<std::int64_t>(), INT64_MIN);
    EXPECT_EQ(back.at("ke\ny"), "");
    EXPECT_EQ(jsontext::JsonObject().text(), "{}");
    EXPECT_EQ(jsontext::jsonNumbers({}), "[]");
    EXPECT_EQ(jsontext::jsonNumbers({7}), "[7]");
}

} // namespace
