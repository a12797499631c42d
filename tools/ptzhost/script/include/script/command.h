// The script's commands that call the driver, and the one way a step of
// them is made. A script line, a key of the interactive mode and a control
// of the page each name a command and its numbers; callStep makes the step,
// and describeCall writes the text that the records carry for it.
#ifndef PTZHOST_SCRIPT_COMMAND_H
#define PTZHOST_SCRIPT_COMMAND_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "script/script.h"

namespace ptzhost {

enum class Command : std::uint8_t {
    move,         // move PAN TILT ZOOM: kovax_movePtz(PAN, TILT, ZOOM)
    stop,         // stop: kovax_movePtz(0, 0, 0)
    focus,        // focus SPEED: kovax_execute(execFocusDrive, SPEED)
    focusAuto,    // focus auto: kovax_execute(execFocusAuto, 0)
    focusManual,  // focus manual: kovax_execute(execFocusManual, 0)
    iris,         // iris VALUE: kovax_execute(execIrisDrive, VALUE)
    presetRecall, // preset recall N: kovax_execute(execPresetRecall, N)
    presetStore,  // preset store N: kovax_execute(execPresetStore, N)
    exec,         // exec CODE VALUE: kovax_execute(CODE, VALUE)
};

// What the driver takes (kovax.h): the speeds of a movement and of the
// focus drive, and the iris's sign. The page refuses more and the keys'
// fastest level asks exactly this; a script line passes any number to the
// driver, as any host may, and the driver answers it as it does.
struct DriveLimits {
    static constexpr std::int32_t panMost = 8000;
    static constexpr std::int32_t tiltMost = 4984;
    static constexpr std::int32_t zoomMost = 80;
    static constexpr std::int32_t focusMost = 1000;
    static constexpr std::int32_t irisMost = 1;
};

// The command's numbers in the order its script line writes them; those
// it does not take are not read.
using CommandNumbers = std::array<std::int32_t, 3>;

// The command of the words a script line starts with: "move", "stop",
// "focus", "focus auto", "focus manual", "iris", "preset recall",
// "preset store", "exec"; none for other words.
std::optional<Command> commandNamed(std::string_view words);

// The move or execute step of command, at line 0 (lineOfKey): the caller
// says where it comes from. Its text is describeCall's.
Step callStep(Command command, const CommandNumbers &numbers = {});

// The script line that makes the call of a move or execute step: "stop"
// for kovax_movePtz(0, 0, 0), "focus auto", "preset recall 2", "iris -1",
// and "exec CODE VALUE" for a code of no command of its own.
std::string describeCall(const Step &step);

} // namespace ptzhost

#endif
