// Decodes the VISCA messages a controller sends to a camera (commands,
// inquiries and the broadcasts to the whole chain), with the checks a camera
// makes before it accepts one: header, length, terminator, a known message
// and valid parameter bytes.
#ifndef CAMSIM_COMMAND_DECODER_H
#define CAMSIM_COMMAND_DECODER_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "visca/frame.h"
#include "visca/hex.h"
#include "visca/message.h"
#include "visca/reply.h"

namespace camsim {

using visca::Message;
using visca::hexByte;
using visca::hexBytes;

using visca::broadcastHeader;
using visca::highestAddress;
using visca::longestFrame;
using visca::shortestFrame;
using visca::terminator;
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
    interfaceClear,        // 8x 01 00 01 FF, to one camera
    versionInquiry,        // 8x 09 00 02 FF
    panTiltPositionInquiry, // 8x 09 06 12 FF
    zoomPositionInquiry,   // 8x 09 04 47 FF
    focusPositionInquiry,  // 8x 09 04 48 FF
    focusModeInquiry,      // 8x 09 04 38 FF
    addressSet,            // 88 30 0x FF, to the chain
    interfaceClearAll,     // 88 01 00 01 FF, to the chain
};

constexpr bool isInquiry(CommandKind kind) noexcept {
    return kind >= CommandKind::versionInquiry && kind <= CommandKind::focusModeInquiry;
}
constexpr bool isBroadcast(CommandKind kind) noexcept {
    return kind == CommandKind::addressSet || kind == CommandKind::interfaceClearAll;
}

// Why a message was refused. A camera answers tooLong with a message
// length error and the others with a syntax error, except badHeader and
// noTerminator: such a message is not addressed to any camera, or has not
// ended, so no camera answers it. Nor does any camera answer a broadcast
// it does not know: a reply can only come from a camera address.
enum class SyntaxFault : std::uint8_t {
    none,
    tooShort,         // fewer than 3 bytes
    tooLong,          // more than 16 bytes
    noTerminator,     // last byte is not FF
    terminatorInside, // FF before the last byte
    badHeader,        // not 81..88
    notACommand,      // second byte is neither 01 (command) nor 09 (inquiry)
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
    std::uint8_t address = 0;       // camera address 1..7 from the header, 8 for broadcasts
    std::uint8_t panSpeed = 0;      // VV byte
    std::uint8_t tiltSpeed = 0;     // WW byte
    PanDirection pan = PanDirection::stop;
    TiltDirection tilt = TiltDirection::stop;
    LensDrive lens;                 // zoom or focus drive
    FocusMode focusMode = FocusMode::automatic;
    IrisStep iris = IrisStep::reset;
    std::uint8_t preset = 0;        // PN byte
    std::uint8_t firstAddress = 0;  // address set: the address the first camera takes
};

struct DecodedCommand {
    SyntaxFault fault = SyntaxFault::none;
    std::uint8_t address = 0;       // from the header when it is readable (1..8), else 0
    Command command;                // valid only when fault is none
};

DecodedCommand decodeCommand(std::span<const std::uint8_t> frame);

// True when a camera answers the refusal: the header names one camera and
// the message has ended.
constexpr bool faultIsAnswered(const DecodedCommand &d) noexcept {
    return d.fault != SyntaxFault::none && d.fault != SyntaxFault::badHeader &&
           d.fault != SyntaxFault::noTerminator && d.address >= 1 && d.address <= highestAddress;
}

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
