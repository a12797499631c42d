// Decodes the VISCA command frames a controller sends to a camera, with the
// syntax checks a camera makes before it accepts one: length, header,
// terminator, a known command and valid parameter bytes.
#ifndef CAMSIM_COMMAND_DECODER_H
#define CAMSIM_COMMAND_DECODER_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace camsim {

inline constexpr std::size_t shortestFrame = 3;  // header, one byte, terminator
inline constexpr std::size_t longestFrame = 16;  // the protocol's packet limit
inline constexpr std::uint8_t terminator = 0xFF;
inline constexpr std::uint8_t highestPresetNumber = 0x0F; // PN 00..0F

enum class CommandKind : std::uint8_t {
    panTiltDrive,
    zoomDrive,
    focusDrive,
    focusMode,
    iris,
    presetStore,
    presetRecall,
    presetReset,
};

// Why a frame was refused. Everything but badHeader is answered with a
// syntax error; a frame with a bad header is not addressed to a camera.
enum class SyntaxFault : std::uint8_t {
    none,
    tooShort,         // fewer than 3 bytes
    tooLong,          // more than 16 bytes
    noTerminator,     // last byte is not FF
    terminatorInside, // FF before the last byte
    badHeader,        // not 81..87
    notACommand,      // second byte is not 01 (command)
    unknownCommand,   // category and command bytes not known
    wrongLength,      // known command, wrong number of bytes
    badParameter,     // known command, parameter byte out of range
};

enum class PanDirection : std::uint8_t { left = 1, right = 2, stop = 3 };
enum class TiltDirection : std::uint8_t { up = 1, down = 2, stop = 3 };

// Zoom and focus drives: stopped, or moving one way at a speed 0..7.
// A standard-speed drive (02/03) is reported with standardSpeed set.
enum class LensDirection : std::uint8_t { stop, tele, wide, near, far };
struct LensDrive {
    LensDirection direction = LensDirection::stop;
    std::uint8_t speed = 0;      // low nibble of the drive byte
    bool standardSpeed = false;  // 02/03 form without a speed
};

enum class FocusMode : std::uint8_t { automatic, manual };
enum class IrisStep : std::uint8_t { reset, up, down };

struct Command {
    CommandKind kind = CommandKind::panTiltDrive;
    std::uint8_t address = 0;       // camera address 1..7 from the header
    std::uint8_t panSpeed = 0;      // VV byte
    std::uint8_t tiltSpeed = 0;     // WW byte
    PanDirection pan = PanDirection::stop;
    TiltDirection tilt = TiltDirection::stop;
    LensDrive lens;                 // zoom or focus drive
    FocusMode focusMode = FocusMode::automatic;
    IrisStep iris = IrisStep::reset;
    std::uint8_t preset = 0;        // PN byte
};

struct DecodedCommand {
    SyntaxFault fault = SyntaxFault::none;
    Command command;                // valid only when fault is none
};

DecodedCommand decodeCommand(std::span<const std::uint8_t> frame);

// "pan/tilt drive: pan right speed A6, tilt stop speed 28", or for a refused
// frame "not accepted: ...".
std::string describeCommand(const DecodedCommand &decoded);
std::string describeFault(SyntaxFault fault);
std::string describePan(PanDirection direction);
std::string describeTilt(TiltDirection direction);
std::string describeLens(const LensDrive &drive);
std::string describeFocusMode(FocusMode mode);

} // namespace camsim

#endif
