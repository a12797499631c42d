/*
 * Reads a script and turns its lines into checked steps. readScript gathers the text in chunks
 * under a size limit; parseScript cuts it into lines, splitWords drops the comment and splits the
 * rest, and a LineParser fills one Step or says what it expected. Lines that call the driver get
 * their Step from callStep, the others fill it here. A bad line does not end the parsing, so one
 * pass reports them all, and the steps are for use only when errors is empty. waitTicks converts a
 * wait to ticks afterwards.
 */
#include "script/script.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "script/command.h"
#include "script_input.h"
#include "syserror/syserror.h"
#include "visca/catalogue.h"
#include "visca/frame.h"
#include "visca/hex.h"

namespace ptzhost {
namespace {

// Counted without the line end but with the comment. The message in parseScript writes the number
// out, so the two change together.
constexpr std::size_t longestLine = 4096;
// 1048576 bytes; a script of exactly this size is still read. The message in readScript also says
// 1 MiB in words.
constexpr std::size_t largestScript = 1u << 20;

// Parses the words of one line; an empty string returned means that the line is good. There must
// be at least one word, since parse looks at the first without asking. The rules are held by
// reference and have to outlive the parser.
class LineParser {
public:
    LineParser(std::vector<std::string> &&words, const ScriptRules &rules)
        : words_(std::move(words)), rules_(rules) {}

    // Fills step, or returns what was expected.
    std::string parse(Step &step) const;

private:
    std::string integer(std::size_t index, const char *what, std::int32_t &out) const;
    std::string parseFocus(Step &step) const;
    std::string parsePreset(Step &step) const;
    std::string parseWait(Step &step) const;
    std::string parseSend(Step &step) const;
    std::string parseInquire(Step &step) const;
    std::string parseCamera(Step &step) const;

    std::vector<std::string> words_;
    const ScriptRules &rules_;
};

// Accepts a word only when all of it is a number that fits: "12x" and "2147483648" both fail. out
// may have been written even then, as "12x" leaves 12 in it, so callers go by the result.
bool toInt32(const std::string &word, std::int32_t &out) {
    const char *begin = word.data();
    const char *end = begin + word.size();
    if (begin != end && *begin == '+') {
        ++begin;
        // from_chars takes a minus but no plus, so the plus is skipped by hand. Without this test
        // "+-5" would then pass as -5.
        if (begin != end && *begin == '-') {
            return false;
        }
    }
    const auto r = std::from_chars(begin, end, out);
    return begin != end && r.ec == std::errc() && r.ptr == end;
}

// Reads the word at index without a bounds check, so callers compare the number of words first.
std::string LineParser::integer(std::size_t index, const char *what, std::int32_t &out) const {
    if (!toInt32(words_[index], out)) {
        return std::string("expected an integer from -2147483648 to 2147483647 for ") + what +
               ", got '" + words_[index] + "'";
    }
    return {};
}

std::string LineParser::parseFocus(Step &step) const {
    if (words_.size() != 2) {
        return "expected 'focus SPEED', 'focus auto' or 'focus manual'";
    }
    // The mode names are tried before a number, through the same table that holds the other
    // commands; a word that is neither ends in the message below.
    if (const std::optional<Command> mode = commandNamed("focus " + words_[1])) {
        step = callStep(*mode);
        return {};
    }
    std::int32_t speed = 0;
    if (!toInt32(words_[1], speed)) {
        return "expected an integer SPEED, 'auto' or 'manual' after 'focus', got '" + words_[1] + "'";
    }
    step = callStep(Command::focus, {speed});
    return {};
}

std::string LineParser::parsePreset(Step &step) const {
    // The count is tested before words_[1] is touched. A wrong count and an unknown action both
    // leave action empty and share one message.
    const std::optional<Command> action =
        words_.size() == 3 ? commandNamed("preset " + words_[1]) : std::optional<Command>();
    if (!action) {
        return "expected 'preset recall N' or 'preset store N'";
    }
    const std::string range =
        std::to_string(rules_.presetFirst) + " to " + std::to_string(rules_.presetLast);
    std::int32_t number = 0;
    // The conversion has to come first, as number means nothing until it succeeds. With presets 1
    // to 6, "7" and "x" are refused with the same text.
    if (!toInt32(words_[2], number) || number < rules_.presetFirst || number > rules_.presetLast) {
        return "expected a preset number from " + range + ", got '" + words_[2] + "'";
    }
    step = callStep(*action, {number});
    return {};
}

// Works in three stages: find where the leading digits end, read a fraction if a point follows,
// then check the unit and the limit. "1.05s" has one leading digit, a fraction of 50 ms and the
// unit "s", and gives 1050 ms.
std::string LineParser::parseWait(Step &step) const {
    if (words_.size() != 2) {
        return "expected 'wait DURATION', such as 'wait 200ms', 'wait 2s' or 'wait 15t'";
    }
    const std::string &w = words_[1];
    const std::string shapes = "expected a duration such as 200ms, 2s or 15t, got '" + w + "'";
    const std::size_t digits = w.find_first_not_of("0123456789");
    // Position 0 means no leading digit, as in "-5s" or ".5s"; npos means digits without a unit,
    // as in "200".
    if (digits == 0 || digits == std::string::npos) {
        return shapes;
    }
    // Seconds may have a fraction down to the millisecond: 1.5s is 1500 ms.
    std::size_t unitAt = digits;
    std::uint64_t fractionMs = 0;
    if (w[digits] == '.') {
        const std::size_t end = w.find_first_not_of("0123456789", digits + 1);
        const std::size_t places = (end == std::string::npos ? w.size() : end) - digits - 1;
        const std::string after = end == std::string::npos ? std::string() : w.substr(end);
        // The shape is judged before the unit is, so that "1.5ms" and "1.5t" get the message about
        // whole numbers, while "1.s" and "1.5" get the general one.
        if (places == 0 || (after != "s" && after != "ms" && after != "t")) {
            return shapes;
        }
        if (after != "s") {
            return "expected a whole number of " + std::string(after == "t" ? "ticks" : "milliseconds") + ", got '" +
                   w + "'";
        }
        // A fourth decimal is refused, even a zero, so nothing is ever rounded away.
        if (places > 3) {
            return "expected seconds to at most 3 decimals, or milliseconds such as 1500ms, got '" + w + "'";
        }
        // Always takes three places and fills missing ones with 0, which scales the fraction to
        // milliseconds: ".5" reads 5, 0, 0 and gives 500, ".05" reads 0, 5, 0 and gives 50.
        for (std::size_t i = 0; i < 3; ++i) {
            const std::size_t at = digits + 1 + i;
            fractionMs = fractionMs * 10u + (i < places ? static_cast<std::uint64_t>(w[at] - '0') : 0u);
        }
        // end is a real position here: with nothing after the fraction, after would be empty and
        // the word refused above.
        unitAt = end;
    }
    const std::string unit = w.substr(unitAt);
    if (unit != "ms" && unit != "s" && unit != "t") {
        return shapes;
    }
    // One limit in every unit, 24 hours, the ticks' at the run's interval.
    // It is checked before any arithmetic; a number too large for 64 bits
    // is out of range like any other.
    const std::uint64_t mostTicks = static_cast<std::uint64_t>(longestWaitMs / std::max(rules_.intervalMs, 1));
    std::uint64_t amount = 0;
    const auto r = std::from_chars(w.data(), w.data() + digits, amount);
    const std::uint64_t limit = unit == "t"   ? mostTicks
                                : unit == "s" ? std::uint64_t{longestWaitMs / 1000}
                                              : std::uint64_t{longestWaitMs};
    // The error code has to be asked as well, since a number too large for 64 bits leaves amount
    // at 0, which would pass as a short wait. In seconds the limit itself is allowed but no
    // fraction on top: 86400s passes, 86400.001s does not.
    if (r.ec != std::errc() || amount > limit || (unit == "s" && amount == limit && fractionMs > 0)) {
        return "expected a duration of at most 24 hours (86400s, 86400000ms or " + std::to_string(mostTicks) +
               "t at " + std::to_string(rules_.intervalMs) + " ms a tick), got '" + w + "'";
    }
    step.kind = StepKind::wait;
    step.waitInTicks = unit == "t";
    // Ticks stay ticks and milliseconds stay as they are; seconds are multiplied only now, when
    // the limit has ruled out an overflow.
    step.waitAmount = static_cast<std::int64_t>(unit == "s" ? amount * 1000 + fractionMs : amount);
    return {};
}

// Gives -1 for any other character. parseSend tests for that before it combines digits into bytes.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The bytes may be written apart ("81 01 FF") or together ("8101FF"); the
// frame goes out as it stands once its header, length and terminator pass.
std::string LineParser::parseSend(Step &step) const {
    if (words_.size() < 2) {
        return "expected 'send HEX', such as 'send 81 01 04 07 02 FF'";
    }
    std::string digits;
    for (std::size_t i = 1; i < words_.size(); ++i) {
        for (const char c : words_[i]) {
            if (hexDigit(c) < 0) {
                return "expected hex digits after 'send', got '" + words_[i] + "'";
            }
        }
        // Words are joined before pairing, so the blanks need not fall between bytes: "8 1" reads
        // as 81. For the same reason the even count is asked of the whole, not of each word.
        digits += words_[i];
    }
    if (digits.size() % 2 != 0) {
        return "expected an even number of hex digits after 'send', got " + std::to_string(digits.size());
    }
    // Checked on the digits, before any byte is built. The message spells its limit out, so it
    // changes together with visca::longestFrame.
    if (digits.size() / 2 > visca::longestFrame) {
        return "expected a frame of at most 16 bytes, got " + std::to_string(digits.size() / 2);
    }
    step.bytes.clear();
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        // The first digit of a pair is the high half: '8' and '1' give 8 * 16 + 1 = 129, which is
        // 0x81. The even count makes i + 1 valid for the last pair.
        step.bytes.push_back(static_cast<std::uint8_t>(hexDigit(digits[i]) * 16 + hexDigit(digits[i + 1])));
    }
    const visca::FrameFault fault = visca::checkFrame(step.bytes);
    if (fault != visca::FrameFault::none) {
        return "expected a VISCA frame (header 81 to 88, at most 16 bytes, FF at the end only), got " +
               visca::hexBytes(step.bytes) + ": " + visca::describeFault(fault);
    }
    step.kind = StepKind::send;
    return {};
}

std::string LineParser::parseInquire(Step &step) const {
    if (words_.size() != 2) {
        return "expected 'inquire NAME', such as 'inquire zoom-position' (--list-inquiries names them)";
    }
    const visca::Row *row = visca::findRow(words_[1]);
    // The null test has to stand first, because isInquiry gets the row itself. A row that exists
    // but is no inquiry is refused like an unknown name.
    if (row == nullptr || !visca::isInquiry(*row)) {
        return "expected an inquiry name (--list-inquiries names them), got '" + words_[1] + "'";
    }
    step.kind = StepKind::inquire;
    step.inquiry = row->name;
    return {};
}

std::string LineParser::parseCamera(Step &step) const {
    // Serves both messages below, and with one camera it also tells how to get more.
    const std::string range = rules_.cameras == 1 ? std::string("camera 1 (one camera; --cameras N drives more)")
                                                  : "a camera from 1 to " + std::to_string(rules_.cameras) +
                                                        " (--cameras " + std::to_string(rules_.cameras) + ")";
    if (words_.size() != 2) {
        return "expected 'camera K' with " + range;
    }
    std::int32_t number = 0;
    if (!toInt32(words_[1], number) || number < 1 || number > rules_.cameras) {
        return "expected " + range + ", got '" + words_[1] + "'";
    }
    step.kind = StepKind::camera;
    // The cast loses nothing: number is at least 1 and no larger than rules_.cameras, itself an
    // 8-bit value.
    step.camera = static_cast<std::uint8_t>(number);
    return {};
}

// Chooses by the first word and checks the count before any later word is read. Some branches fill
// step even when they return an error, so step counts only when the result is empty.
std::string LineParser::parse(Step &step) const {
    const std::string &command = words_[0];
    const std::size_t n = words_.size();
    if (command == "move") {
        if (n != 4) {
            return "expected 'move PAN TILT ZOOM' with three integers";
        }
        CommandNumbers ptz{};
        std::string why = integer(1, "PAN", ptz[0]);
        // Once why holds a message the next number is not read, so the first bad one is reported:
        // "move 1 x y" complains of TILT alone.
        why = why.empty() ? integer(2, "TILT", ptz[1]) : why;
        why = why.empty() ? integer(3, "ZOOM", ptz[2]) : why;
        step = callStep(Command::move, ptz);
        return why;
    }
    if (command == "stop") {
        step = callStep(Command::stop);
        return n == 1 ? std::string() : "expected nothing after 'stop'";
    }
    if (command == "focus") {
        return parseFocus(step);
    }
    if (command == "iris" || command == "exec") {
        const bool iris = command == "iris";
        if (n != (iris ? 2u : 3u)) {
            return iris ? "expected 'iris VALUE' with one integer"
                        : "expected 'exec CODE VALUE' with two integers";
        }
        CommandNumbers numbers{};
        std::string why = iris ? std::string() : integer(1, "CODE", numbers[0]);
        // The numbers go where callStep looks for them: the value of iris is word 1 and goes to
        // numbers[0], that of exec is word 2 and goes to numbers[1], behind its code.
        why = why.empty() ? integer(iris ? 1 : 2, "VALUE", numbers[iris ? 0 : 1]) : why;
        step = callStep(iris ? Command::iris : Command::exec, numbers);
        return why;
    }
    if (command == "preset") {
        return parsePreset(step);
    }
    if (command == "wait") {
        return parseWait(step);
    }
    if (command == "send") {
        return parseSend(step);
    }
    if (command == "inquire") {
        return parseInquire(step);
    }
    if (command == "camera") {
        return parseCamera(step);
    }
    return "expected a command (move, stop, focus, iris, preset, exec, wait, send, inquire or camera), got '" +
           command + "'";
}

// Splits a line at blanks after cutting the comment; reports stray bytes.
std::string splitWords(std::string_view line, std::vector<std::string> &words) {
    const std::size_t hash = line.find('#');
    // Without a '#', hash is npos and the whole line stays. Cutting comes before the byte check,
    // so a comment may hold any bytes.
    line = line.substr(0, hash);
    std::string word;
    for (const char c : line) {
        // As a plain char, bytes above 0x7F could be negative and fall under the test for control
        // characters. Unsigned, they pass, so UTF-8 text reaches the parser, which quotes it in
        // its message.
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ' || c == '\t') {
            if (!word.empty()) {
                words.push_back(std::move(word));
                // A string that was moved from holds no defined text, so it is emptied before the
                // next word.
                word.clear();
            }
        } else if (byte < 0x20 || byte == 0x7F) {
            // Leaves the words found so far in place; parseScript does not look at them once a
            // message is returned.
            return "expected printable text, got byte 0x" + visca::hexByte(byte);
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return {};
}

} // namespace

std::vector<Step> parseScript(std::string_view text, const std::string &name,
                              const ScriptRules &rules, std::vector<std::string> &errors) {
    std::vector<Step> steps;
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // text shrinks line by line. A last line without a newline leaves it empty and ends the
        // loop, and a newline at the very end does not start another line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Lines may end in CR LF. The CR would otherwise be refused as a stray byte.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::string where = name + ":" + std::to_string(lineNumber) + ": ";
        if (line.size() > longestLine) {
            errors.push_back(where + "expected a line of at most 4096 characters");
            continue;
        }
        std::vector<std::string> words;
        std::string why = splitWords(line, words);
        // Blank lines and lines of comment alone make no step, but they have been counted, so the
        // numbers in messages match the file.
        if (why.empty() && words.empty()) {
            continue;
        }
        Step step;
        if (why.empty()) {
            // A line's record carries the line as written, its spacing and
            // comment left out.
            std::string written;
            // Has to be built before the words are moved into the parser below.
            for (const std::string &word : words) {
                written += (written.empty() ? "" : " ") + word;
            }
            why = LineParser(std::move(words), rules).parse(step);
            // Set after parse, since callStep replaces the whole step and brings its own text:
            // "move 0 0 0" would be recorded as "stop". The line number is set after it for the
            // same reason.
            step.text = std::move(written);
        }
        step.line = lineNumber;
        if (why.empty()) {
            steps.push_back(std::move(step));
        } else {
            errors.push_back(where + why);
        }
    }
    return steps;
}

std::int64_t waitTicks(const Step &step, std::int32_t intervalMs) noexcept {
    if (step.waitInTicks || intervalMs <= 0) {
        return step.waitAmount;
    }
    // Rounds up without floating point: 250 ms at 200 ms a tick is 449 / 200 = 2 ticks, 400 ms is
    // 599 / 200 = 2, and 0 stays 0.
    return (step.waitAmount + intervalMs - 1) / intervalMs;
}

std::string scriptDisplayName(const std::string &path) {
    return path == "-" ? "<stdin>" : path;
}

// Appends to text, and what it already holds counts towards the size limit, so callers hand in an
// empty string. After a failure text keeps the part read so far; the result decides whether to use
// it.
bool readScript(const std::string &path, std::string &text, std::string &error,
                bool (*stopRequested)() noexcept) {
    std::FILE *file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open script '" + path + "': " + syserror::errnoText(errno);
        return false;
    }
    char buffer[4096];
    std::ptrdiff_t n = 0;
    bool tooLarge = false;
    while ((n = readScriptChunk(file, buffer, sizeof buffer, stopRequested)) > 0) {
        const auto count = static_cast<std::size_t>(n);
        // Tested before appending, so the chunk that would cross the limit is not stored.
        if (text.size() + count > largestScript) {
            tooLarge = true;
            break;
        }
        text.append(buffer, count);
    }
    // Zero ends the loop as the end of the input, a negative count as a failure. When the size
    // limit broke the loop, n is positive and this stays false.
    const bool failed = n < 0;
    // Standard input was not opened here and stays open. Closing comes before the two error
    // returns, so the file is released on those paths too.
    if (file != stdin) {
        std::fclose(file);
    }
    if (tooLarge) {
        error = "script '" + scriptDisplayName(path) + "' is larger than 1 MiB (" + std::to_string(largestScript) +
                " bytes), the most ptzhost reads";
        return false;
    }
    if (failed) {
        error = "cannot read script '" + scriptDisplayName(path) + "': read error";
        return false;
    }
    return true;
}

} // namespace ptzhost
