// The JSON reader for request bodies.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "web/json.h"

namespace {

// A text and what is expected of it: with a null why it must be read, otherwise it must be refused
// with a reason that contains why.
struct Text {
    const char *json;
    const char *why; // nullptr: read; else a part of the reason
};

class JsonTexts : public testing::TestWithParam<Text> {};

TEST_P(JsonTexts, AreReadOrRefusedWithTheReason) {
    const Text &t = GetParam();
    std::string why;
    const auto v = web::parseJson(t.json, why);
    // The one comparison covers both directions: a bad text that is read fails just as a good one
    // that is refused. The ASSERT also keeps a wrongly read text from having its empty reason
    // searched.
    ASSERT_EQ(v.has_value(), t.why == nullptr) << t.json << ": " << why;
    if (t.why != nullptr) {
        EXPECT_NE(why.find(t.why), std::string::npos) << t.json << ": " << why;
    }
}

// The reasons are nlohmann/json's, with the offset of the last byte read.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonTexts,
    testing::Values(Text{"{}", nullptr}, Text{" {\"a\": [1, -2.5e3, true, false, null, \"x\"]} ", nullptr},
                    Text{"\"\\u00e9\\ud83d\\ude00\"", nullptr}, Text{"0", nullptr}, Text{"-0.5", nullptr},
                    Text{"18446744073709551616", nullptr}, Text{"", "unexpected end of input"},
                    Text{"{", "expected string literal at offset 1"},
                    Text{"{\"a\" 1}", "expected ':' at offset 5"}, Text{"{\"a\":1,}", "expected string literal"},
                    Text{"[1 2]", "expected ']'"}, Text{"{\"a\":1} x", "expected end of input at offset 8"},
                    Text{"01", "expected end of input"}, Text{"1.", "expected digit"},
                    Text{"+1", "invalid literal"}, Text{"nul", "invalid literal"},
                    Text{"\"a\nb\"", "control character"}, Text{"\"\\x\"", "forbidden character after backslash"},
                    Text{"\"abc", "missing closing quote"}, Text{"1e999", "number overflow"},
                    Text{"\"\xC3(\"", "ill-formed UTF-8"}, Text{"\"\xED\xA0\x80\"", "ill-formed UTF-8"},
                    Text{"\"\\ud800\"", "surrogate"}, Text{"\"\\udc00\"", "surrogate"},
                    Text{"{\"a\":1} // note", "expected end of input"},
                    Text{"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]", "deeper than 32"}));

// 32 levels are read, objects and arrays alike; the 33rd is refused before
// it is built, however deep the text goes on.
TEST(Json, ReadsThirtyTwoLevelsAndRefusesTheThirtyThird) {
    // Builds a text with the given number of levels around a 1, objects at even levels and arrays
    // at odd ones. nested(3) is {"a":[{"a":1}]}.
    const auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) {
            text.append(i % 2 == 0 ? "{\"a\":" : "[");
        }
        text.append("1");
        // Runs from the innermost level outwards, so that the closing brackets come in the reverse
        // order of the opening ones.
        for (int i = levels - 1; i >= 0; --i) {
            text.append(i % 2 == 0 ? "}" : "]");
        }
        return text;
    };
    std::string why;
    const auto deepest = web::parseJson(nested(32), why);
    ASSERT_TRUE(deepest) << why;
    const web::JsonValue *v = &*deepest;
    for (int i = 0; i < 32; ++i) {
        // Follows the same even and odd order as nested(), one step for each level. The ASSERT
        // stops the walk before a null result of find() is used in the next step.
        v = i % 2 == 0 ? v->find("a") : &v->items.at(0);
        ASSERT_NE(v, nullptr);
    }
    // After 32 steps the walk must stand on the innermost 1, which proves that no level was
    // dropped or merged.
    EXPECT_EQ(v->number, 1);
    EXPECT_FALSE(web::parseJson(nested(33), why));
    EXPECT_EQ(why, "nesting deeper than 32");
    // The text never closes a bracket, yet the reason must be the depth and not the missing end:
    // reading stops at the 33rd bracket, long before the end of the text.
    EXPECT_FALSE(web::parseJson(std::string(100000, '['), why));
    EXPECT_EQ(why, "nesting deeper than 32");
}

// Bytes a client may send: a NUL, a byte order mark (which RFC 8259 lets a
// reader skip), a body cut short; none of them throws.
TEST(Json, TakesBytesAsTheyCome) {
    std::string why;
    // The length 7 is needed, since a string made from the bare literal would stop at the NUL. The
    // NUL is the byte at offset 5, where the reason must point.
    EXPECT_FALSE(web::parseJson(std::string("{\"a\":\0}", 7), why));
    EXPECT_NE(why.find("at offset 5"), std::string::npos) << why;
    const auto bom = web::parseJson("\xEF\xBB\xBF{\"a\":2}", why);
    ASSERT_TRUE(bom) << why;
    EXPECT_EQ(bom->find("a")->number, 2);
    // The view covers 6 of the 7 bytes, so the reader sees {"a":1 and must not look at the 2
    // behind it.
    EXPECT_FALSE(web::parseJson(std::string_view("{\"a\":12", 6), why));
    EXPECT_NE(why.find("unexpected end of input"), std::string::npos) << why;
}

// A name given twice in one object has no one meaning (JavaScript takes the
// last, a first-match reader the first): refused, at any depth. The same
// name in two objects, or as a value, is no duplicate.
TEST(Json, RefusesAMemberNamedTwiceInOneObject) {
    struct Case {
        const char *text;
        const char *why; // nullptr: accepted
    };
    // The same name in an outer and an inner object is accepted, so the names have to be kept
    // apart for each open object. Names differ by case too: "a" and "A" are two members.
    const Case table[] = {
        {R"({"a":1,"a":2})", R"(the member "a" given twice)"},
        {R"({"pan":1,"tilt":2,"pan":1})", R"(the member "pan" given twice)"},
        {R"({"x":{"a":1,"b":2,"a":3}})", R"(the member "a" given twice)"},
        {R"([{"a":1},{"a":1,"a":1}])", R"(the member "a" given twice)"},
        {R"({"ab":1,"ab":2})", R"(the member "ab" given twice)"}, // the same name once unescaped
        {R"({"a":{"a":1},"b":{"a":2}})", nullptr},
        {R"({"a":"a","A":1})", nullptr},
    };
    for (const Case &c : table) {
        std::string why;
        const auto v = web::parseJson(c.text, why);
        if (c.why == nullptr) {
            EXPECT_TRUE(v) << c.text << ": " << why;
        } else {
            EXPECT_FALSE(v) << c.text;
            // The whole reason is compared, not a part of it, so the wording and the quotes around
            // the name are fixed here.
            EXPECT_EQ(why, c.why) << c.text;
        }
    }
}

TEST(Json, ReadsMembersValuesAndEscapes) {
    std::string why;
    const auto v = web::parseJson(R"({"pan": -8000, "name": "a\"b\u00e9", "list": [1, 2], "on": true})", why);
    ASSERT_TRUE(v) << why;
    ASSERT_NE(v->find("pan"), nullptr);
    EXPECT_EQ(v->find("pan")->number, -8000);
    EXPECT_EQ(v->find("name")->text, "a\"b\xC3\xA9");
    EXPECT_EQ(v->find("list")->items.size(), 2u);
    EXPECT_TRUE(v->find("on")->boolean);
    // A missing member is a null pointer and not an empty value, so callers have to test the
    // result before using it.
    EXPECT_EQ(v->find("missing"), nullptr);
}

// The value is what out must hold after the call, also when the member is refused or absent.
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
    // A start value that shows whether out was touched: it must still be 7 after a refusal and
    // after an optional member that is absent.
    std::int64_t out = 7;
    ASSERT_EQ(web::intMember(*v, "pan", -8000, 8000, out, why, m.optional), m.ok) << m.json << ": " << why;
    EXPECT_EQ(out, m.value);
    if (!m.ok) {
        // One wording serves for a missing member, a wrong type, a fraction and a number out of
        // range; it names the member and both bounds.
        EXPECT_EQ(why, "'pan' must be a whole number from -8000 to 8000");
    }
}

// Both bounds belong to the range. Being optional excuses an absent member but not a wrong
// container: [1] is refused although optional is true.
INSTANTIATE_TEST_SUITE_P(Table, IntMembers,
                         testing::Values(Member{R"({"pan":8000})", false, true, 8000},
                                         Member{R"({"pan":-8000})", false, true, -8000},
                                         Member{R"({"pan":8001})", false, false, 7},
                                         Member{R"({"pan":1.5})", false, false, 7},
                                         Member{R"({"pan":"1"})", false, false, 7},
                                         Member{R"({"pan":1e300})", false, false, 7},
                                         Member{R"({})", false, false, 7}, Member{R"({})", true, true, 7},
                                         Member{R"([1])", true, false, 7}));

// At the ends of int64, where doubles are 2^10 apart: 2^63 is past the
// range (and no int64), and a bound with no exact double still holds.
TEST(Json, IntMembersHoldAtTheEndsOfInt64) {
    struct Case {
        const char *json;
        std::int64_t min;
        std::int64_t max;
        bool ok;
        std::int64_t value;
    };
    constexpr std::int64_t least = INT64_MIN;
    constexpr std::int64_t most = INT64_MAX;
    // 9223372036854774784 is 2^63 - 1024, the largest double below 2^63, and must pass.
    // 9007199254740993 is 2^53 + 1, which no double can hold. As a lower bound rounded to a double
    // it would become 2^53 and let 9007199254740992 through, so the bounds have to be compared
    // without that loss.
    for (const Case &c : {Case{R"({"n":9223372036854775807})", least, most, false, 0}, // reads as 2^63
                          Case{R"({"n":9223372036854775808})", least, most, false, 0},
                          Case{R"({"n":1e19})", least, most, false, 0},
                          Case{R"({"n":-9223372036854775808})", least, most, true, least},
                          Case{R"({"n":-1e19})", least, most, false, 0},
                          Case{R"({"n":9223372036854774784})", least, most, true, 9223372036854774784},
                          Case{R"({"n":9007199254740992})", 9007199254740993, most, false, 0},
                          Case{R"({"n":9007199254740994})", least, 9007199254740993, false, 0}}) {
        std::string why;
        const auto v = web::parseJson(c.json, why);
        ASSERT_TRUE(v) << why;
        // Starts at 0, which is also the value expected in the refused cases, so a refusal must
        // leave out as it was.
        std::int64_t out = 0;
        EXPECT_EQ(web::intMember(*v, "n", c.min, c.max, out, why), c.ok) << c.json;
        EXPECT_EQ(out, c.value) << c.json;
    }
}

} // namespace
