/*
 * Reads records back in two steps. The SAX parser feeds Flat, which collects the members of one
 * flat object in order and stops the parse, by returning false, at the first thing a record cannot
 * hold. readLine then sorts the members into the fields of a Line by key and checks the kind of
 * each. readLines cuts a whole text at its newlines and runs readLine on each piece that is not
 * empty.
 */
#include "record/record_reader.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace record {
namespace {

using Json = nlohmann::json;

// A member as the line holds it: a whole number (unsigned when it does not
// fit a signed one), a string or a truth.
struct Member {
    std::string key;
    // The unsigned kind holds only numbers above the signed maximum, because number_unsigned turns
    // smaller ones into signed. Code that wants a signed number therefore needs to look at one
    // kind only.
    std::variant<std::int64_t, std::uint64_t, std::string, bool> value;
};

// Takes a flat object and nothing else: a record's members are numbers,
// strings and truths, so an array, an inner object, a null or a fraction
// ends the reading (and nothing nested is ever built).
class Flat final : public nlohmann::json_sax<Json> {
public:
    std::vector<Member> members;
    std::string why;

    bool null() override { return refuse("a null"); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(std::int64_t{value}); }
    // The parser reports whole numbers without a minus sign here. 9223372036854775807 is still
    // kept as signed; one more is kept as unsigned.
    bool number_unsigned(number_unsigned_t value) override {
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return add(static_cast<std::int64_t>(value));
        }
        return add(std::uint64_t{value});
    }
    bool number_float(number_float_t, const string_t &) override { return refuse("a number that is not whole"); }
    bool string(string_t &value) override { return add(std::move(value)); }
    bool binary(binary_t &) override { return refuse("binary"); }
    bool start_object(std::size_t) override {
        // open_ is never reset, so a second opening brace can only be an object within the first.
        if (open_) {
            return refuse("an object inside");
        }
        open_ = true;
        return true;
    }
    bool key(string_t &value) override {
        // Refused here because readLine would otherwise let the later value silently replace the
        // earlier one, or keep both in own.
        for (const Member &m : members) {
            if (m.key == value) {
                why = "the member \"" + value + "\" given twice";
                return false;
            }
        }
        key_ = std::move(value);
        return true;
    }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return refuse("an array"); }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &) override {
        // The parser counts the characters it has read, so position 5 means offset 4 counted from
        // zero. Position 0 is kept as it is, since the subtraction would wrap.
        why = "not JSON (at offset " + std::to_string(position == 0 ? 0 : position - 1) + ")";
        return false;
    }

private:
    template <typename T> bool add(T value) {
        // A bare value such as 5 is valid JSON but comes before any opening brace.
        if (!open_) {
            return refuse("not an object");
        }
        members.push_back({std::move(key_), std::move(value)});
        // A string that was moved from has no specified content, so it is cleared to be empty
        // until the next key arrives.
        key_.clear();
        return true;
    }
    bool refuse(const char *what) {
        // Inside the object the reason names the member, so {"a":[1]} gives: an array in member
        // "a". Outside it there is no key to name.
        why = std::string(what) + (open_ ? (" in member \"" + key_ + "\"") : std::string());
        return false;
    }

    bool open_ = false;
    // The key whose value is awaited; add moves it into the new member.
    std::string key_;
};

template <typename T> const T *as(const Member &m) { return std::get_if<T>(&m.value); }

// A whole number from 0 up to max.
bool whole(const Member &m, std::uint64_t max, std::uint64_t &out) {
    // The sign is tested before the cast, as -1 would turn into the largest unsigned number. On
    // failure out is left alone.
    if (const auto *n = as<std::int64_t>(m)) {
        if (*n < 0 || static_cast<std::uint64_t>(*n) > max) {
            return false;
        }
        out = static_cast<std::uint64_t>(*n);
        return true;
    }
    if (const auto *u = as<std::uint64_t>(m)) {
        if (*u > max) {
            return false;
        }
        out = *u;
        return true;
    }
    return false;
}

} // namespace

std::optional<Line> readLine(std::string_view text, std::string &why) {
    Flat flat;
    bool parsed = false;
    try {
        parsed = Json::sax_parse(text, &flat);
    } catch (const Json::exception &e) { // the SAX parser reports through parse_error; a guard all the same
        why = e.what();
        return std::nullopt;
    }
    if (!parsed) {
        // Flat gives its own reason when it stopped the parse; the general text is for a failure
        // that left none.
        why = flat.why.empty() ? "not a JSON object" : flat.why;
        return std::nullopt;
    }
    Line line;
    bool time = false, direction = false;
    constexpr std::uint64_t any = std::numeric_limits<std::uint64_t>::max();
    for (Member &m : flat.members) {
        // Both helpers return false on a member of the wrong kind and leave the target empty. The
        // text is moved out of the member, but its key stays whole for the error message below.
        const auto text_ = [&](std::optional<std::string> &into) {
            if (auto *t = std::get_if<std::string>(&m.value)) {
                into = std::move(*t);
                return true;
            }
            return false;
        };
        const auto count = [&](std::optional<std::uint64_t> &into, std::uint64_t max) {
            std::uint64_t n = 0;
            if (!whole(m, max, n)) {
                return false;
            }
            into = n;
            return true;
        };
        bool right = true;
        // Stand between the helpers, which fill optionals, and the fields of Line that are not
        // optional or are narrower.
        std::optional<std::string> s;
        std::optional<std::uint64_t> n;
        if (m.key == "time_ms") {
            right = count(n, any);
            // The 0 only fills the gap until the check below refuses the line.
            line.timeMs = n.value_or(0);
            time = right;
        } else if (m.key == "direction") {
            right = text_(s);
            line.direction = s.value_or("");
            direction = right;
        } else if (m.key == "endpoint") {
            right = text_(line.endpoint);
        } else if (m.key == "controller") {
            right = text_(line.controller);
        } else if (m.key == "controller_port") {
            right = count(line.controllerPort, 65535);
        } else if (m.key == "sequence") {
            // The limit makes the cast to 32 bits lossless: 4294967295 passes, 4294967296 is
            // refused.
            right = count(n, 0xFFFFFFFFu);
            if (right) {
                line.sequence = static_cast<std::uint32_t>(*n);
            }
        } else if (m.key == "payload_type") {
            right = text_(line.payloadType);
        } else if (m.key == "camera") {
            right = count(line.camera, any);
        } else if (m.key == "bytes") {
            right = text_(s);
            line.bytes = s.value_or("");
        } else if (m.key == "length") {
            right = count(line.length, any);
        } else if (m.key == "name") {
            right = text_(line.name);
        } else if (m.key == "meaning") {
            right = text_(line.meaning);
        } else if (m.key == "fault") {
            right = text_(line.fault);
        } else if (const auto *i = as<std::int64_t>(m)) {
            line.own.emplace_back(m.key, *i);
        } else if (auto *t = std::get_if<std::string>(&m.value)) {
            line.own.emplace_back(m.key, std::move(*t));
        } else if (const auto *b = as<bool>(m)) {
            line.own.emplace_back(m.key, *b);
        } else {
            right = false; // a number past the signed range in a member of the tool's own
        }
        if (!right) {
            why = "the member \"" + m.key + "\" is not of its kind";
            return std::nullopt;
        }
    }
    // The flags tell a missing member from one that holds 0 or an empty text. When both are
    // missing, time_ms is the one named.
    if (!time || !direction) {
        why = time ? "no direction" : "no time_ms";
        return std::nullopt;
    }
    return line;
}

std::vector<Line> readLines(std::string_view text, std::size_t *bad) {
    std::vector<Line> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a newline end is npos, and substr then takes all that is left, so a last line
        // without its newline is still read.
        const std::string_view one = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Blank lines are passed over and not counted as bad.
        if (one.empty()) {
            continue;
        }
        std::string why;
        if (auto line = readLine(one, why)) {
            lines.push_back(std::move(*line));
        } else if (bad != nullptr) {
            // Added to and never set to zero here, so the caller must give it a starting value;
            // one counter can run over several texts.
            ++*bad;
        }
    }
    return lines;
}

} // namespace record
