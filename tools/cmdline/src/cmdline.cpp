/*
 * Turns a tool's arguments into a list of items and words the errors. parse() goes through the
 * arguments once, looks each option up by long or short name and decides from its Takes where a
 * value comes from; parseOptionsOnly() runs it and then refuses operands. Items point into the
 * caller's options, which must outlive them. numberValue() is for afterwards, when the tool reads
 * an item's value.
 */
#include "cmdline/cmdline.h"

#include <charconv>

namespace cmdline {
namespace {

// The exact name, or else the one option the text begins.
const Option *findLong(std::string_view name, std::span<const Option> options, std::string &error) {
    const Option *match = nullptr;
    int prefixMatches = 0;
    for (const Option &o : options) {
        // An exact name wins at once, even after prefix matches: with "faster" and "fast" listed,
        // "--fast" is not ambiguous.
        if (o.name == name) {
            return &o;
        }
        if (o.name.starts_with(name)) {
            // Holds the latest prefix match, which is used only if it stays the only one.
            match = &o;
            ++prefixMatches;
        }
    }
    if (prefixMatches == 1) {
        return match;
    }
    error = (prefixMatches == 0 ? "unrecognized option '--" : "option '--") + std::string(name) +
            (prefixMatches == 0 ? "'" : "' is ambiguous");
    return nullptr;
}

const Option *findShort(char name, std::span<const Option> options) {
    for (const Option &o : options) {
        // An option without a short name holds '\0', which must never match.
        if (o.shortName != '\0' && o.shortName == name) {
            return &o;
        }
    }
    return nullptr;
}

} // namespace

// Items are appended and the vector is not cleared; after a failure it keeps those read before the
// error.
bool parse(std::span<const std::string> args, std::span<const Option> options, std::vector<Item> &items,
           std::string &error) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            items.push_back({nullptr, arg, true});
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Reading arg[1] is in bounds: empty arguments and a lone "-" were taken as operands
        // above.
        const bool isLong = arg[1] == '-';
        const std::size_t equals = isLong ? arg.find('=') : std::string::npos;
        const Option *option = nullptr;
        if (isLong) {
            // The name lies between the dashes and the '='. In "--name=5" the '=' is at 6, so 6 -
            // 2 = 4 characters are taken.
            option = findLong(std::string_view(arg).substr(2, equals == std::string::npos ? std::string::npos : equals - 2),
                              options, error);
            if (option == nullptr) {
                return false;
            }
        } else {
            // A short flag stands alone: "-hv" and "-n5" are invalid, and a value for a short
            // option comes from the next argument.
            option = arg.size() == 2 ? findShort(arg[1], options) : nullptr;
            if (option == nullptr) {
                error = "invalid option '" + arg + "'";
                return false;
            }
        }
        const std::string shown = "--" + std::string(option->name);
        if (option->takes == Takes::nothing) {
            if (equals != std::string::npos) {
                error = "option '" + shown + "' doesn't allow an argument";
                return false;
            }
            items.push_back({option, {}, false});
            continue;
        }
        // The next argument is never taken: in "--grade strict" the second word becomes an
        // operand. "--grade=" gives an empty value with valueGiven true.
        if (option->takes == Takes::optionalValue) {
            items.push_back({option, equals == std::string::npos ? std::string() : arg.substr(equals + 1),
                             equals != std::string::npos});
            continue;
        }
        if (equals != std::string::npos) {
            items.push_back({option, arg.substr(equals + 1), true});
        } else if (i + 1 < args.size()) {
            // The next argument is the value whatever it looks like, even "--" or another option's
            // name. ++i keeps it from being read again.
            items.push_back({option, args[++i], true});
        } else {
            error = "option '" + shown + "' requires an argument";
            return false;
        }
        // Tested after the push, so it covers both "--name=" and an empty next argument.
        if (option->takes == Takes::nonEmptyValue && items.back().value.empty()) {
            error = "option '" + shown + "' needs a non-empty argument";
            return false;
        }
    }
    return true;
}

bool parseOptionsOnly(std::span<const std::string> args, std::span<const Option> options, std::vector<Item> &items,
                      std::string &error) {
    if (!parse(args, options, items, error)) {
        return false;
    }
    // Runs once all arguments are read, so a bad option is reported before an operand that stands
    // ahead of it.
    for (const Item &item : items) {
        if (item.option == nullptr) {
            error = "unexpected argument '" + item.value + "'";
            return false;
        }
    }
    return true;
}

std::string usageError(std::string_view program, std::string_view error) {
    return std::string(program) + ": " + std::string(error) + "\nTry '" + std::string(program) + " --help'.\n";
}

// The option is quoted as passed; the caller puts the dashes in front.
std::string invalidArgument(std::string_view option, std::string_view value, std::string_view why) {
    return "invalid argument '" + std::string(value) + "' for '" + std::string(option) + "': " + std::string(why);
}

bool number(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t &out) noexcept {
    std::int64_t value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars takes a leading '-'; an option value never has one.
    if (text.empty() || text[0] == '-' || ec != std::errc() || ptr != end || value < low || value > high) {
        return false;
    }
    out = value;
    return true;
}

// The item must be an option, not an operand, since the error reads its name. With 1 to 60 and
// unit "seconds", a value of 90 ends in "expected 1 to 60 seconds".
bool numberValue(const Item &item, std::int64_t low, std::int64_t high, std::int64_t &out, std::string &error,
                 std::string_view unit) {
    if (number(item.value, low, high, out)) {
        return true;
    }
    // Appended, not joined with +: GCC 12 at -O3 misreads "--" + std::string.
    std::string expected = "expected " + std::to_string(low) + " to " + std::to_string(high);
    if (!unit.empty()) {
        expected.append(" ").append(unit);
    }
    error = invalidArgument(std::string("--").append(item.option->name), item.value, expected);
    return false;
}

} // namespace cmdline
