// Writes arbitrary bytes with the tools' JSON writer, as a string and as an
// object's key and value, and reads what it wrote with nlohmann/json's
// parser, a reader of its own that refuses any text that is not valid
// UTF-8. Checks that the output always reads as JSON; that input that is
// valid UTF-8 reads back as itself, and what the writer made of any other
// input too; and that the input's ASCII bytes read back in their order
// (each invalid byte is replaced, none is dropped into a neighbour). On a
// broken rule the input is printed in hex and the target aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "jsontext/json_writer.h"

namespace {

using Json = nlohmann::json;

[[noreturn]] void fail(const char *what, const std::string &input) {
    std::fprintf(stderr, "JSON writer rule broken: %s; input:", what);
    for (const char c : input) {
        std::fprintf(stderr, " %02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    }
    std::fprintf(stderr, "\n");
    std::abort();
}

// nlohmann/json's own verdict: it writes a string only when it is UTF-8.
bool validUtf8(const std::string &text) {
    try {
        static_cast<void>(Json(text).dump());
        return true;
    } catch (const Json::type_error &) {
        return false;
    }
}

std::string asciiOf(const std::string &text) {
    std::string ascii;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x80) {
            ascii += c;
        }
    }
    return ascii;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::string written = jsontext::jsonString(input);
    const Json read = Json::parse(written, nullptr, false);
    if (!read.is_string()) {
        fail("the string written does not read as one JSON string", input);
    }
    const auto back = read.get<std::string>();
    if (validUtf8(input) && back != input) {
        fail("valid UTF-8 does not read back as itself", input);
    }
    if (asciiOf(back) != asciiOf(input)) {
        fail("the ASCII bytes do not read back in their order", input);
    }
    // What was read is UTF-8, and is written again as itself.
    if (Json::parse(jsontext::jsonString(back), nullptr, false) != read) {
        fail("what was read does not read back when written again", input);
    }

    jsontext::JsonObject object;
    object.add(input, input).addStrings("list", {input}).add("size", static_cast<std::int64_t>(size));
    const Json o = Json::parse(object.text(), nullptr, false);
    if (!o.is_object() || !o.contains(back) || !o.contains("list") || o.at("list") != Json::array({back}) ||
        o.at("size") != size || (back != "list" && back != "size" && o.at(back) != back)) {
        fail("the object written does not read back with its members", input);
    }
    return 0;
}
