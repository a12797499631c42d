#include "web/json.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "jsontext/json_writer.h"

namespace web {
namespace {

constexpr std::size_t deepest = 32;

using Json = nlohmann::json;

// Builds a JsonValue as nlohmann/json's parser hands the text on, and stops
// it at the 33rd level of nesting, so that nothing deeper is ever built.
class Builder final : public nlohmann::json_sax<Json> {
public:
    explicit Builder(std::size_t textSize) : textSize_(textSize) {}

    JsonValue root;
    std::string why;

    bool null() override { return add(JsonValue{}); }
    bool boolean(bool value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::boolean;
        v.boolean = value;
        return add(std::move(v));
    }
    bool number_integer(number_integer_t value) override { return number(static_cast<double>(value)); }
    bool number_unsigned(number_unsigned_t value) override { return number(static_cast<double>(value)); }
    bool number_float(number_float_t value, const string_t &) override { return number(value); }
    bool string(string_t &value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::string;
        v.text = std::move(value);
        return add(std::move(v));
    }
    bool binary(binary_t &) override { return false; } // not in JSON text
    bool start_object(std::size_t) override { return open(JsonValue::Kind::object); }
    // A member named twice is refused: readers differ on which one counts
    // (JavaScript takes the last), so the text has no one meaning.
    bool key(string_t &value) override {
        const JsonValue &into = *open_.back();
        for (const auto &[name, unused] : into.members) {
            if (name == value) {
                why = "the member " + jsontext::jsonString(value) + " given twice";
                return false;
            }
        }
        key_ = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JsonValue::Kind::array); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &ex) override {
        // "[json.exception.parse_error.101] parse error at line 1, column 4:
        // syntax error ..." is told as "syntax error ... at offset 3", the
        // offset of the last byte read (the text's length at its end).
        std::string_view what = ex.what();
        if (const auto tag = what.find("] "); what.starts_with("[json.exception.") && tag != what.npos) {
            what.remove_prefix(tag + 2);
        }
        if (const auto colon = what.find(": "); what.starts_with("parse error at line ") && colon != what.npos) {
            what.remove_prefix(colon + 2);
        }
        const std::size_t offset = std::min(position == 0 ? 0 : position - 1, textSize_);
        why.assign(what).append(" at offset ").append(std::to_string(offset));
        return false;
    }

private:
    bool number(double value) {
        JsonValue v;
        v.kind = JsonValue::Kind::number;
        v.number = value;
        return add(std::move(v));
    }

    // Places v in the innermost open array or object, or as the root. The
    // containers on the path stay where they are: only the innermost grows.
    JsonValue *place(JsonValue &&v) {
        if (open_.empty()) {
            root = std::move(v);
            return &root;
        }
        JsonValue &into = *open_.back();
        if (into.kind == JsonValue::Kind::array) {
            into.items.push_back(std::move(v));
            return &into.items.back();
        }
        into.members.emplace_back(std::move(key_), std::move(v));
        key_.clear();
        return &into.members.back().second;
    }
    bool add(JsonValue &&v) {
        place(std::move(v));
        return true;
    }
    bool open(JsonValue::Kind kind) {
        if (open_.size() == deepest) {
            why = "nesting deeper than 32";
            return false;
        }
        JsonValue v;
        v.kind = kind;
        open_.push_back(place(std::move(v)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    std::size_t textSize_;
    std::vector<JsonValue *> open_;
    std::string key_;
};

} // namespace

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue &) = default;
JsonValue::JsonValue(JsonValue &&) noexcept = default;
JsonValue &JsonValue::operator=(const JsonValue &) = default;
JsonValue &JsonValue::operator=(JsonValue &&) noexcept = default;
JsonValue::~JsonValue() = default;

const JsonValue *JsonValue::find(std::string_view key) const {
    if (kind != Kind::object) {
        return nullptr;
    }
    for (const auto &[name, value] : members) {
        if (name == key) {
            return &value;
        }
    }
    return nullptr;
}

std::optional<JsonValue> parseJson(std::string_view text, std::string &why) {
    Builder builder(text.size());
    bool read = false;
    try {
        // Strict: nothing but white space after the value; no comments.
        read = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true, false);
    } catch (const nlohmann::json::exception &ex) {
        // The parser tells its errors to the builder; should one be thrown
        // all the same, it stays here.
        builder.why = ex.what();
        read = false;
    }
    if (!read) {
        why = builder.why.empty() ? std::string("not a JSON text") : std::move(builder.why);
        return std::nullopt;
    }
    return std::move(builder.root);
}

bool intMember(const JsonValue &object, std::string_view key, std::int64_t min, std::int64_t max,
               std::int64_t &out, std::string &why, bool optional) {
    const JsonValue *v = object.find(key);
    if (v == nullptr && optional && object.kind == JsonValue::Kind::object) {
        return true;
    }
    const auto range = [&] {
        // Built apart and appended to: GCC 12 at -O3 misreads "'" + ... here.
        std::string message(1, '\'');
        message.append(key).append("' must be a whole number from ").append(std::to_string(min));
        message.append(" to ").append(std::to_string(max));
        why = std::move(message);
        return false;
    };
    // Whole and within [-2^63, 2^63) before it is cast (beyond, the cast is
    // undefined), then held to the range as a whole number: min and max near
    // the ends of int64 have no exact double.
    if (v == nullptr || v->kind != JsonValue::Kind::number || std::floor(v->number) != v->number ||
        !(v->number >= -0x1p63 && v->number < 0x1p63)) {
        return range();
    }
    const auto whole = static_cast<std::int64_t>(v->number);
    if (whole < min || whole > max) {
        return range();
    }
    out = whole;
    return true;
}

bool stringMember(const JsonValue &object, std::string_view key, std::string &out, std::string &why,
                  bool optional) {
    const JsonValue *v = object.find(key);
    if (v == nullptr && optional && object.kind == JsonValue::Kind::object) {
        return true;
    }
    if (v == nullptr || v->kind != JsonValue::Kind::string) {
        std::string message(1, '\'');
        message.append(key).append("' must be a string");
        why = std::move(message);
        return false;
    }
    out = v->text;
    return true;
}

} // namespace web
