#include "web/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace web {
namespace {

constexpr int deepest = 32;

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<JsonValue> document(std::string &why) {
        JsonValue v;
        if (!value(v, 0)) {
            why = why_;
            return std::nullopt;
        }
        space();
        if (at_ != text_.size()) {
            why = "unexpected text after the JSON value at offset " + std::to_string(at_);
            return std::nullopt;
        }
        return v;
    }

private:
    bool fail(const std::string &what) {
        if (why_.empty()) {
            why_ = what + " at offset " + std::to_string(at_);
        }
        return false;
    }
    void space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' ||
                                      text_[at_] == '\r')) {
            ++at_;
        }
    }
    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) {
            return fail("expected a JSON value");
        }
        at_ += word.size();
        return true;
    }

    bool value(JsonValue &v, int depth) {
        space();
        if (at_ >= text_.size()) {
            return fail("unexpected end of the text");
        }
        switch (text_[at_]) {
        case '{': return object(v, depth + 1);
        case '[': return array(v, depth + 1);
        case '"': v.kind = JsonValue::Kind::string; return string(v.text);
        case 't': v.kind = JsonValue::Kind::boolean; v.boolean = true; return literal("true");
        case 'f': v.kind = JsonValue::Kind::boolean; return literal("false");
        case 'n': v.kind = JsonValue::Kind::null; return literal("null");
        default: return number(v);
        }
    }

    // Past the opening bracket of an object or array; true in `empty` when
    // the closing one follows at once (and is passed).
    bool open(JsonValue &v, JsonValue::Kind kind, char close, int depth, bool &empty) {
        if (depth > deepest) {
            return fail("nesting deeper than 32");
        }
        v.kind = kind;
        ++at_;
        space();
        empty = at_ < text_.size() && text_[at_] == close;
        at_ += empty ? 1 : 0;
        return true;
    }

    bool object(JsonValue &v, int depth) {
        bool empty = false;
        if (!open(v, JsonValue::Kind::object, '}', depth, empty) || empty) {
            return why_.empty();
        }
        for (;;) {
            space();
            if (at_ >= text_.size() || text_[at_] != '"') {
                return fail("expected a member name");
            }
            std::string key;
            if (!string(key)) {
                return false;
            }
            space();
            if (at_ >= text_.size() || text_[at_] != ':') {
                return fail("expected ':'");
            }
            ++at_;
            JsonValue member;
            if (!value(member, depth)) {
                return false;
            }
            v.members.emplace_back(std::move(key), std::move(member));
            space();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == '}') {
                ++at_;
                return true;
            }
            return fail("expected ',' or '}'");
        }
    }

    bool array(JsonValue &v, int depth) {
        bool empty = false;
        if (!open(v, JsonValue::Kind::array, ']', depth, empty) || empty) {
            return why_.empty();
        }
        for (;;) {
            JsonValue item;
            if (!value(item, depth)) {
                return false;
            }
            v.items.push_back(std::move(item));
            space();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == ']') {
                ++at_;
                return true;
            }
            return fail("expected ',' or ']'");
        }
    }

    bool digits() {
        const std::size_t from = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            ++at_;
        }
        return at_ > from;
    }

    bool number(JsonValue &v) {
        const std::size_t from = at_;
        if (at_ < text_.size() && text_[at_] == '-') {
            ++at_;
        }
        if (at_ < text_.size() && text_[at_] == '0') {
            ++at_;
        } else if (!digits()) {
            at_ = from;
            return fail("expected a JSON value");
        }
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (!digits()) {
                return fail("expected a digit");
            }
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
                ++at_;
            }
            if (!digits()) {
                return fail("expected a digit");
            }
        }
        const std::string copy(text_.substr(from, at_ - from));
        v.kind = JsonValue::Kind::number;
        v.number = std::strtod(copy.c_str(), nullptr);
        if (!std::isfinite(v.number)) {
            return fail("number out of range");
        }
        return true;
    }

    bool hex4(std::uint32_t &out) {
        if (at_ + 4 > text_.size()) {
            return fail("expected four hex digits");
        }
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            out <<= 4;
            if (c >= '0' && c <= '9') {
                out |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                out |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                out |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return fail("expected four hex digits");
            }
        }
        return true;
    }

    static void utf8(std::uint32_t c, std::string &out) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    bool escape(std::string &out) {
        if (at_ >= text_.size()) {
            return fail("unexpected end of the text");
        }
        const char c = text_[at_++];
        switch (c) {
        case '"': case '\\': case '/': out += c; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: return fail("unknown escape");
        }
        std::uint32_t code = 0;
        if (!hex4(code)) {
            return false;
        }
        if (code >= 0xD800 && code <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
            at_ += 2;
            std::uint32_t low = 0;
            if (!hex4(low)) {
                return false;
            }
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else {
                code = 0xFFFD;
            }
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        utf8(code, out);
        return true;
    }

    bool string(std::string &out) {
        ++at_; // the opening quote
        for (;;) {
            if (at_ >= text_.size()) {
                return fail("unterminated string");
            }
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return fail("control character in a string");
            }
            ++at_;
            if (c == '\\') {
                if (!escape(out)) {
                    return false;
                }
            } else {
                out += c;
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string why_;
};

// The length of the valid UTF-8 sequence at the start of s, 0 if none.
std::size_t utf8Length(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    std::size_t n = 0;
    std::uint32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, least = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < n) {
        return 0;
    }
    std::uint32_t code = lead & (0x7Fu >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (b(i) & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return n;
}

} // namespace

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

std::optional<JsonValue> parseJson(std::string_view text, std::string &why) { return Reader(text).document(why); }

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
    if (v == nullptr || v->kind != JsonValue::Kind::number || std::floor(v->number) != v->number ||
        v->number < static_cast<double>(min) || v->number > static_cast<double>(max)) {
        return range();
    }
    out = static_cast<std::int64_t>(v->number);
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

std::string jsonString(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
            ++i;
        } else if (byte < 0x20 || byte == 0x7F) {
            out.append("\\u00");
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
            ++i;
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++i;
        } else if (const std::size_t n = utf8Length(text.substr(i)); n > 0) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    out += '"';
    return out;
}

} // namespace web
