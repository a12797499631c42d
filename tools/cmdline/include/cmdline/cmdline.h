// Command lines read the GNU way, the same for every tool: "--name VALUE" or
// "--name=VALUE", a unique prefix of a long name ("--fa" for "--fast"), the
// short flags a tool lists ("-h"), "--" ending the options and "-" as an
// operand. Errors are one line naming the problem, without the program's
// name; usageError() adds the name and the pointer to --help.
#ifndef CMDLINE_CMDLINE_H
#define CMDLINE_CMDLINE_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cmdline {

enum class Takes : std::uint8_t {
    nothing,       // a flag
    value,         // any value, the empty one too
    nonEmptyValue, // a value that is not empty (a file name, say)
    optionalValue, // a flag, or with a value after '=' alone ("--grade=strict")
};

struct Option {
    std::string_view name; // the long name, without "--"
    int id = 0;            // the tool's own tag for it
    Takes takes = Takes::nothing;
    char shortName = '\0'; // '\0': none
};

// One option as it was given, or an operand (option == nullptr).
struct Item {
    const Option *option = nullptr;
    std::string value; // the option's value, or the operand
    bool valueGiven = false; // a value was given (for an optional value: after '=')
};

// Reads args (without the program name) into items, in order. False at the
// first unknown or ambiguous option, missing or empty value, or value given
// to a flag, with error saying which.
bool parse(std::span<const std::string> args, std::span<const Option> options, std::vector<Item> &items,
           std::string &error);

// parse() for a tool that takes no operands: the first one is an error,
// "unexpected argument 'VALUE'", and items holds options alone.
bool parseOptionsOnly(std::span<const std::string> args, std::span<const Option> options, std::vector<Item> &items,
                      std::string &error);

// "NAME: ERROR\nTry 'NAME --help'.\n", what a tool prints on standard error
// before it exits with status 2.
std::string usageError(std::string_view program, std::string_view error);

// "invalid argument 'VALUE' for '--NAME': WHY", for a value a tool refuses.
std::string invalidArgument(std::string_view option, std::string_view value, std::string_view why);

// The whole text as a decimal number from low to high; false for anything
// else (a sign, a space, an empty text, a number out of range).
bool number(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t &out) noexcept;

// An option's value as such a number; false with "invalid argument 'VALUE'
// for '--NAME': expected LOW to HIGH[ UNIT]" for anything else.
bool numberValue(const Item &item, std::int64_t low, std::int64_t high, std::int64_t &out, std::string &error,
                 std::string_view unit = {});

} // namespace cmdline

#endif
