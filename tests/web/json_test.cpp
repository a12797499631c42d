// The JSON reader for request bodies and the string writer for records.
#include <gtest/gtest.h>

#include <string>

#include "web/json.h"

namespace {

struct Text {
    const char *json;
    const char *why; // nullptr: read; else a part of the reason
};

class JsonTexts : public testing::TestWithParam<Text> {};

TEST_P(JsonTexts, AreReadOrRefusedWithTheReason) {
    const Text &t = GetParam();
    std::string why;
    const auto v = web::parseJson(t.json, why);
    ASSERT_EQ(v.has_value(), t.why == nullptr) << t.json << ": " << why;
    if (t.why != nullptr) {
        EXPECT_NE(why.find(t.why), std::string::npos) << t.json << ": " << why;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonTexts,
    testing::Values(Text{"{}", nullptr}, Text{" {\"a\": [1, -2.5e3, true, false, null, \"x\"]} ", nullptr},
                    Text{"\"\\u00e9\\ud83d\\ude00\"", nullptr}, Text{"0", nullptr}, Text{"-0.5", nullptr},
                    Text{"", "unexpected end"}, Text{"{", "expected a member name"},
                    Text{"{\"a\" 1}", "expected ':'"}, Text{"{\"a\":1,}", "expected a member name"},
                    Text{"[1 2]", "expected ',' or ']'"}, Text{"{\"a\":1} x", "unexpected text after"},
                    Text{"01", "unexpected text after"}, Text{"1.", "expected a digit"},
                    Text{"+1", "expected a JSON value"}, Text{"nul", "expected a JSON value"},
                    Text{"\"a\nb\"", "control character"}, Text{"\"\\x\"", "unknown escape"},
                    Text{"\"abc", "unterminated string"}, Text{"1e999", "out of range"},
                    Text{"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]", "deeper than 32"}));

TEST(Json, ReadsMembersValuesAndEscapes) {
    std::string why;
    const auto v = web::parseJson(R"({"pan": -8000, "name": "a\"b\u00e9", "list": [1, 2], "on": true})", why);
    ASSERT_TRUE(v) << why;
    ASSERT_NE(v->find("pan"), nullptr);
    EXPECT_EQ(v->find("pan")->number, -8000);
    EXPECT_EQ(v->find("name")->text, "a\"b\xC3\xA9");
    EXPECT_EQ(v->find("list")->items.size(), 2u);
    EXPECT_TRUE(v->find("on")->boolean);
    EXPECT_EQ(v->find("missing"), nullptr);
}

struct Member {
    const char *json;
    bool optional;
    bool ok;
    std::int64_t value;
};

class IntMembers : public testing::TestWithParam<Member> {};

TEST_P(IntMembers, AreWholeNumbersInRange) {
    const Member &m = GetParam();
    std::string why;
    const auto v = web::parseJson(m.json, why);
    ASSERT_TRUE(v) << why;
    std::int64_t out = 7;
    ASSERT_EQ(web::intMember(*v, "pan", -8000, 8000, out, why, m.optional), m.ok) << m.json << ": " << why;
    EXPECT_EQ(out, m.value);
    if (!m.ok) {
        EXPECT_EQ(why, "'pan' must be a whole number from -8000 to 8000");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, IntMembers,
                         testing::Values(Member{R"({"pan":8000})", false, true, 8000},
                                         Member{R"({"pan":-8000})", false, true, -8000},
                                         Member{R"({"pan":8001})", false, false, 7},
                                         Member{R"({"pan":1.5})", false, false, 7},
                                         Member{R"({"pan":"1"})", false, false, 7},
                                         Member{R"({"pan":1e300})", false, false, 7},
                                         Member{R"({})", false, false, 7}, Member{R"({})", true, true, 7},
                                         Member{R"([1])", true, false, 7}));

TEST(Json, StringsPassUtf8AndEscapeTheRest) {
    EXPECT_EQ(web::jsonString("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(web::jsonString(std::string("\n\x01\x7F", 3)), R"("\u000a\u0001\u007f")");
    EXPECT_EQ(web::jsonString("\xC3\xA9\xF0\x9F\x98\x80"), "\"\xC3\xA9\xF0\x9F\x98\x80\"");
    // A lone continuation byte, an overlong form and a surrogate become U+FFFD each byte.
    EXPECT_EQ(web::jsonString("\x80"), "\"\xEF\xBF\xBD\"");
    EXPECT_EQ(web::jsonString("\xC0\xAF"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(web::jsonString("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(web::jsonString("\xE2\x82"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

} // namespace
