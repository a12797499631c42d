// The script language: one command per line, '#' starts a comment. A script
// is read and checked as a whole before anything of it runs.
#ifndef PTZHOST_SCRIPT_SCRIPT_H
#define PTZHOST_SCRIPT_SCRIPT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ptzhost {

enum class StepKind : std::uint8_t { move, execute, wait, send, inquire, camera };

struct Step {
    StepKind kind = StepKind::move;
    int line = 0;                 // 1-based line in the script
    std::string text;             // the command as written, comment and spacing removed
    std::int32_t pan = 0;         // move
    std::int32_t tilt = 0;
    std::int32_t zoom = 0;
    std::int32_t code = 0;        // execute
    std::int32_t value = 0;
    std::int64_t waitAmount = 0;  // wait: milliseconds, or ticks if waitInTicks
    bool waitInTicks = false;
    std::vector<std::uint8_t> bytes; // send: the frame as written
    std::string inquiry;          // inquire: the catalogue row's name
    std::uint8_t camera = 1;      // camera: the one the lines after it drive
};

struct ScriptRules {
    std::int32_t presetFirst = 1; // from the capabilities' presetRange
    std::int32_t presetLast = 6;
    std::uint8_t cameras = 1;     // --cameras: a camera line names 1 to this
    std::int32_t intervalMs = 200; // the capabilities' timerInterval: what a tick of a wait lasts
};

// The longest wait, in any unit: 24 hours.
inline constexpr std::int64_t longestWaitMs = 24LL * 60 * 60 * 1000;

// Parses the whole text. Every bad line adds "NAME:LINE: expected ..." to
// errors; the steps are usable only if errors stays empty.
std::vector<Step> parseScript(std::string_view text, const std::string &name,
                              const ScriptRules &rules, std::vector<std::string> &errors);

// Ticks that a wait step lasts: milliseconds round up to whole ticks.
std::int64_t waitTicks(const Step &step, std::int32_t intervalMs) noexcept;

// Reads a script file, or standard input for "-", up to a size limit. A
// wait for standard input is broken off once stopRequested() is true.
bool readScript(const std::string &path, std::string &text, std::string &error,
                bool (*stopRequested)() noexcept = nullptr);

// The name used in messages: the path, or "<stdin>".
std::string scriptDisplayName(const std::string &path);

} // namespace ptzhost

#endif
