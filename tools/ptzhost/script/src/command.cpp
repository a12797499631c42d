/*
 * Translates between command words, commands and driver steps through a single table. commandNamed
 * searches the table by words, callStep takes a command's row to fill a Step, and describeCall
 * searches by code to write the step back as a script line. An execute command added to the enum
 * needs its row here for the three to agree on it.
 */
#include "script/command.h"

#include "kovax.h"

namespace ptzhost {
namespace {

// Each command's words, how many numbers follow them, and the exec code it
// calls (0 for a movement, and for exec, whose first number is the code).
struct CommandRow {
    Command command;
    std::string_view words;
    std::size_t numbers;
    std::int32_t code;
};

constexpr CommandRow commandRows[] = {
    {Command::move, "move", 3, 0},
    {Command::stop, "stop", 0, 0},
    {Command::focus, "focus", 1, execFocusDrive},
    {Command::focusAuto, "focus auto", 0, execFocusAuto},
    {Command::focusManual, "focus manual", 0, execFocusManual},
    {Command::iris, "iris", 1, execIrisDrive},
    {Command::presetRecall, "preset recall", 1, execPresetRecall},
    {Command::presetStore, "preset store", 1, execPresetStore},
    {Command::exec, "exec", 2, 0},
};

const CommandRow &rowOf(Command command) {
    for (const CommandRow &row : commandRows) {
        if (row.command == command) {
            return row;
        }
    }
    return commandRows[0]; // every command has its row
}

// The execute command of a code, when the code has one.
const CommandRow *rowOfCode(std::int32_t code) {
    for (const CommandRow &row : commandRows) {
        // Code 0 marks rows without a code of their own, so it must not match: "exec 0 5" would
        // otherwise be described as a move.
        if (row.code == code && row.code != 0) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

std::optional<Command> commandNamed(std::string_view words) {
    for (const CommandRow &row : commandRows) {
        // The match is exact, letter case and the single blank included.
        if (row.words == words) {
            return row.command;
        }
    }
    return std::nullopt;
}

Step callStep(Command command, const CommandNumbers &numbers) {
    const CommandRow &row = rowOf(command);
    Step step;
    if (command == Command::move || command == Command::stop) {
        step.kind = StepKind::move;
        if (command == Command::move) {
            step.pan = numbers[0];
            step.tilt = numbers[1];
            step.zoom = numbers[2];
        }
    } else {
        step.kind = StepKind::execute;
        step.code = command == Command::exec ? numbers[0] : row.code;
        // exec carries its value second, after the code. A command without numbers gets 0 whatever
        // the caller passed.
        step.value = command == Command::exec ? numbers[1] : row.numbers == 1 ? numbers[0] : 0;
    }
    // Comes last, because describeCall reads the fields set above.
    step.text = describeCall(step);
    return step;
}

std::string describeCall(const Step &step) {
    if (step.kind == StepKind::move) {
        if (step.pan == 0 && step.tilt == 0 && step.zoom == 0) {
            return "stop";
        }
        return "move " + std::to_string(step.pan) + " " + std::to_string(step.tilt) + " " +
               std::to_string(step.zoom);
    }
    // Whatever is not a move is read as an execute step from here on, so other kinds must not be
    // passed in.
    const CommandRow *row = rowOfCode(step.code);
    if (row != nullptr && row->numbers == 1) {
        return std::string(row->words) + " " + std::to_string(step.value);
    }
    // The words alone would lose a value other than 0, so the "focus auto" code with value 3 is
    // written as "exec CODE 3".
    if (row != nullptr && step.value == 0) {
        return std::string(row->words);
    }
    return "exec " + std::to_string(step.code) + " " + std::to_string(step.value);
}

} // namespace ptzhost
