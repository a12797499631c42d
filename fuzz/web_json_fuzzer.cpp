// Feeds arbitrary bytes to the web layer's JSON reader, as a request body
// comes from the network, and reads the members the pages send from what
// it gives. Checks that a value read is at most 32 levels deep; that
// intMember answers a whole number within its range, the member's own;
// that stringMember answers the member's text; that every string read
// (names and values) is written by the tools' jsonString and read back as
// itself; and that the input written as a JSON string reads back as one
// string. A refusal must say why. On a broken rule the input is printed
// escaped and the target aborts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "jsontext/json_writer.h"
#include "web/json.h"

namespace {

[[noreturn]] void fail(const char *what, std::string_view input) {
    std::fprintf(stderr, "web JSON rule broken: %s: %s\n", what, jsontext::jsonString(input).c_str());
    std::abort();
}

// The string s written by jsonString must read back as s.
void roundTrip(const std::string &s, std::string_view input) {
    std::string why;
    const auto back = web::parseJson(jsontext::jsonString(s), why);
    if (!back || back->kind != web::JsonValue::Kind::string || back->text != s) {
        fail("a string read does not read back from jsonString", input);
    }
}

// Depth of v, counting each array and object; strings read round-trip.
std::size_t walk(const web::JsonValue &v, std::string_view input) {
    std::size_t deepest = 0;
    switch (v.kind) {
    case web::JsonValue::Kind::string: roundTrip(v.text, input); return 0;
    case web::JsonValue::Kind::number:
        if (!std::isfinite(v.number)) {
            fail("a number that is not finite", input);
        }
        return 0;
    case web::JsonValue::Kind::array:
        for (const web::JsonValue &item : v.items) {
            deepest = std::max(deepest, walk(item, input));
        }
        return deepest + 1;
    case web::JsonValue::Kind::object:
        for (const auto &[name, member] : v.members) {
            roundTrip(name, input);
            deepest = std::max(deepest, walk(member, input));
        }
        return deepest + 1;
    default: return 0;
    }
}

struct Range {
    const char *key;
    std::int64_t min;
    std::int64_t max;
};

// The members the tools' pages send, with ranges like theirs, and the
// widest range there is.
constexpr Range numbers[] = {{"pan", -8000, 8000}, {"tilt", -2000, 2000}, {"zoom", 0, 16384},
                             {"camera", 1, 7},     {"number", 0, 127},    {"value", INT64_MIN, INT64_MAX}};
constexpr const char *texts[] = {"client", "mode", "action", "line", ""};

void members(const web::JsonValue &v, std::string_view input) {
    for (const Range &r : numbers) {
        for (const bool optional : {false, true}) {
            std::int64_t out = INT64_MIN + 1;
            std::string why;
            const web::JsonValue *m = v.find(r.key);
            if (web::intMember(v, r.key, r.min, r.max, out, why, optional)) {
                if (m == nullptr) {
                    if (!optional || v.kind != web::JsonValue::Kind::object || out != INT64_MIN + 1) {
                        fail("intMember took a missing member", input);
                    }
                } else if (out < r.min || out > r.max || static_cast<double>(out) != m->number) {
                    fail("intMember answered another number or one out of range", input);
                }
            } else if (why.empty()) {
                fail("intMember refused without a reason", input);
            }
        }
    }
    for (const char *key : texts) {
        std::string out = "unchanged";
        std::string why;
        const web::JsonValue *m = v.find(key);
        if (web::stringMember(v, key, out, why, true)) {
            if (m != nullptr ? out != m->text : out != "unchanged") {
                fail("stringMember answered another text", input);
            }
        } else if (why.empty() || (m != nullptr && m->kind == web::JsonValue::Kind::string)) {
            fail("stringMember refused a string, or without a reason", input);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // An exact-size copy, so that ASan sees any read past the end.
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::string why;
    const auto v = web::parseJson(input, why);
    if (!v) {
        if (why.empty()) {
            fail("refused without a reason", input);
        }
    } else {
        if (walk(*v, input) > 32) {
            fail("a value deeper than 32 levels", input);
        }
        members(*v, input);
    }
    // Any bytes written as a JSON string read back as one string.
    const auto written = web::parseJson(jsontext::jsonString(input), why);
    if (!written || written->kind != web::JsonValue::Kind::string) {
        fail("jsonString wrote what does not read as a string", input);
    }
    return 0;
}
