/*
 * Decodes one complete frame into a typed command, or into the first fault found, and puts the
 * result into words. decodeCommand runs checkShape first; the later decoders rely on the minimum
 * length and final terminator it establishes. A broadcast frame then goes to decodeBroadcast and a
 * camera frame to decodeBody, which passes inquiries and group 00 on to decodeFixed. The command
 * may be partly filled when a fault is returned, so its fields count only with SyntaxFault::none.
 */
#include "camsim/command_decoder.h"

#include "visca/hex.h"

namespace camsim {
namespace {

constexpr std::uint8_t commandCategory = 0x01;
constexpr std::uint8_t inquiryCategory = 0x09;

struct Layout {
    std::uint8_t group;   // byte 2
    std::uint8_t item;    // byte 3
    std::size_t length;   // whole frame
};

// Pan and tilt share this range. decodeBody needs the check because it casts the raw bytes to
// enums whether or not they are valid.
bool isDirection(std::uint8_t byte) noexcept {
    return byte >= 1 && byte <= 3;
}

// Zoom and focus share the drive byte layout: 00 stop, 02/03 standard
// speed, 2p/3p variable speed p. Only the meaning of the two halves differs.
bool decodeLensByte(std::uint8_t byte, LensDirection twoWay, LensDirection threeWay,
                    LensDrive &drive) noexcept {
    // Clears what the caller passed in, so that 00 can return at once with a default drive.
    drive = {};
    if (byte == 0x00) {
        return true;
    }
    if (byte == 0x02 || byte == 0x03) {
        drive.direction = byte == 0x02 ? twoWay : threeWay;
        drive.standardSpeed = true;
        return true;
    }
    // The high half picks the direction and the low three bits the speed: 0x25 gives twoWay at
    // speed 5, 0x35 threeWay at speed 5.
    const auto high = static_cast<std::uint8_t>(byte >> 4);
    if (high != 0x2 && high != 0x3) {
        return false;
    }
    drive.direction = high == 0x2 ? twoWay : threeWay;
    drive.speed = static_cast<std::uint8_t>(byte & 0x07);
    // Bit 3 is not part of the speed, so 0x2F is refused although drive already holds speed 7.
    // Callers must go by the result, not by drive.
    return (byte & 0x08) == 0;
}

// The header first: without a camera or broadcast address nobody answers,
// whatever else is wrong. Then the length, since a camera's buffer holds 16
// bytes at most, then the terminators.
SyntaxFault checkShape(std::span<const std::uint8_t> frame) noexcept {
    // An empty frame counts as a bad header. decodeCommand depends on this, since it reads
    // frame[0] for every other fault.
    if (frame.empty() || frame[0] < 0x81 || frame[0] > broadcastHeader) {
        return SyntaxFault::badHeader;
    }
    if (frame.size() > longestFrame) {
        return SyntaxFault::tooLong;
    }
    if (frame.back() != terminator) {
        return SyntaxFault::noTerminator;
    }
    // Tested after the terminator, so a lone 81 reports noTerminator and 81 FF reports tooShort.
    // Past this point frame[1] can be read without a further check.
    if (frame.size() < shortestFrame) {
        return SyntaxFault::tooShort;
    }
    // Stops one short of the end, because the last byte is the terminator already checked above.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        if (frame[i] == terminator) {
            return SyntaxFault::terminatorInside;
        }
    }
    // Broadcast frames are exempt: address set has 30 as its second byte, which is neither
    // category. decodeBroadcast judges that byte itself.
    if (frame[0] != broadcastHeader && frame[1] != commandCategory && frame[1] != inquiryCategory) {
        return SyntaxFault::notACommand;
    }
    return SyntaxFault::none;
}

struct FixedMessage {
    std::uint8_t category; // byte 1
    std::uint8_t group;    // byte 2
    std::uint8_t item;     // byte 3
    CommandKind kind;
};

// Messages without parameters: 8x CC GG II FF.
SyntaxFault decodeFixed(std::span<const std::uint8_t> f, Command &c) noexcept {
    static constexpr FixedMessage fixed[] = {
        {commandCategory, 0x00, 0x01, CommandKind::interfaceClear},
        {inquiryCategory, 0x00, 0x02, CommandKind::versionInquiry},
        {inquiryCategory, 0x06, 0x12, CommandKind::panTiltPositionInquiry},
        {inquiryCategory, 0x04, 0x47, CommandKind::zoomPositionInquiry},
        {inquiryCategory, 0x04, 0x48, CommandKind::focusPositionInquiry},
        {inquiryCategory, 0x04, 0x38, CommandKind::focusModeInquiry},
    };
    // Keeps f[3] within the frame for the comparisons below.
    if (f.size() < 4) {
        return SyntaxFault::unknownCommand;
    }
    for (const FixedMessage &m : fixed) {
        if (m.category == f[1] && m.group == f[2] && m.item == f[3]) {
            c.kind = m.kind;
            // The length is judged only after a match, so 81 09 04 47 00 FF is a zoom position
            // inquiry of the wrong length, not an unknown command.
            return f.size() == 5 ? SyntaxFault::none : SyntaxFault::wrongLength;
        }
    }
    return SyntaxFault::unknownCommand;
}

// 88 30 0x FF: address set; 88 01 00 01 FF: interface clear.
SyntaxFault decodeBroadcast(std::span<const std::uint8_t> f, Command &c) noexcept {
    if (f[1] == 0x30) {
        c.kind = CommandKind::addressSet;
        // The size test comes before f[2] is taken as the address; in a three-byte 88 30 FF that
        // byte would be the terminator.
        if (f.size() != 4) {
            return SyntaxFault::wrongLength;
        }
        c.firstAddress = f[2];
        return f[2] >= 1 && f[2] <= highestAddress ? SyntaxFault::none : SyntaxFault::badParameter;
    }
    if (f[1] == commandCategory && f.size() >= 4 && f[2] == 0x00 && f[3] == 0x01) {
        c.kind = CommandKind::interfaceClearAll;
        return f.size() == 5 ? SyntaxFault::none : SyntaxFault::wrongLength;
    }
    return SyntaxFault::unknownCommand;
}

SyntaxFault decodeBody(std::span<const std::uint8_t> f, Command &c) noexcept {
    static constexpr Layout layouts[] = {
        {0x06, 0x01, 9}, {0x04, 0x07, 6}, {0x04, 0x08, 6}, {0x04, 0x38, 6},
        {0x04, 0x0B, 6}, {0x04, 0x3F, 7},
    };
    // This has to come before the layout table, which holds neither inquiries nor group 00. For
    // example, 81 01 00 01 FF is found in decodeFixed as interface clear.
    if (f[1] == inquiryCategory || (f.size() >= 4 && f[2] == 0x00)) {
        return decodeFixed(f, c);
    }
    if (f.size() < 5) {
        return SyntaxFault::unknownCommand;
    }
    const Layout *layout = nullptr;
    // The loop needs no early exit, as each group and item pair occurs once in the table.
    for (const Layout &candidate : layouts) {
        if (candidate.group == f[2] && candidate.item == f[3]) {
            layout = &candidate;
        }
    }
    if (layout == nullptr) {
        return SyntaxFault::unknownCommand;
    }
    // The exact length is what allows the fixed indexes below: f[7] is read only in a 9-byte frame
    // and f[5] only in one of 7 or 9 bytes.
    if (f.size() != layout->length) {
        return SyntaxFault::wrongLength;
    }
    const std::uint8_t p = f[4];
    bool valid = true;
    // The item alone is enough here. The group was matched in the table, and no two layouts share
    // an item.
    switch (f[3]) {
    case 0x01:
        c.kind = CommandKind::panTiltDrive;
        c.panSpeed = p;
        c.tiltSpeed = f[5];
        // A speed of 0 is refused on either axis, even when that axis has direction 03. So 81 01
        // 06 01 05 03 01 03 FF passes with pan speed 5 and tilt speed 3, but with 00 in place of
        // 05 it is a bad parameter.
        valid = isDirection(f[6]) && isDirection(f[7]) && p != 0 && f[5] != 0;
        c.pan = static_cast<PanDirection>(f[6]);
        c.tilt = static_cast<TiltDirection>(f[7]);
        break;
    case 0x07:
        c.kind = CommandKind::zoomDrive;
        valid = decodeLensByte(p, LensDirection::tele, LensDirection::wide, c.lens);
        break;
    case 0x08:
        c.kind = CommandKind::focusDrive;
        // The order is the reverse of what the names might suggest beside zoom: 02 drives focus
        // far and 03 near, while for zoom 02 is tele and 03 wide.
        valid = decodeLensByte(p, LensDirection::far, LensDirection::near, c.lens);
        break;
    case 0x38:
        c.kind = CommandKind::focusMode;
        valid = p == 0x02 || p == 0x03;
        // Set before valid is acted on, so a parameter of 05 leaves manual in the command together
        // with badParameter.
        c.focusMode = p == 0x02 ? FocusMode::automatic : FocusMode::manual;
        break;
    case 0x0B:
        c.kind = CommandKind::iris;
        valid = p == 0x00 || p == 0x02 || p == 0x03;
        c.iris = p == 0x00 ? IrisStep::reset : (p == 0x02 ? IrisStep::up : IrisStep::down);
        break;
    default: // 0x3F: memory
        c.kind = p == 0x00 ? CommandKind::presetReset
                           : (p == 0x01 ? CommandKind::presetStore : CommandKind::presetRecall);
        c.preset = f[5];
        // Both bytes are tested here because the kind above treats anything over 01 as a recall; p
        // = 03 would otherwise pass as one.
        valid = p <= 0x02 && f[5] <= highestPresetNumber;
        break;
    }
    return valid ? SyntaxFault::none : SyntaxFault::badParameter;
}

std::string speedText(const LensDrive &drive) {
    if (drive.standardSpeed) {
        return " at standard speed";
    }
    return " speed " + std::to_string(drive.speed);
}

} // namespace

DecodedCommand decodeCommand(std::span<const std::uint8_t> frame) {
    DecodedCommand decoded;
    decoded.fault = checkShape(frame);
    // Every fault but badHeader keeps the address, so the caller can still tell which camera a
    // faulty frame was meant for: 83 gives 3.
    if (decoded.fault != SyntaxFault::badHeader) {
        decoded.address = static_cast<std::uint8_t>(frame[0] & 0x0F);
        decoded.command.address = decoded.address;
    }
    if (decoded.fault == SyntaxFault::none) {
        // The header 88 leaves address 8 once the high half is masked off, which is what selects
        // the broadcast decoder.
        decoded.fault = decoded.address == broadcastHeader - 0x80
                            ? decodeBroadcast(frame, decoded.command)
                            : decodeBody(frame, decoded.command);
    }
    return decoded;
}

std::string describeFault(SyntaxFault fault) {
    switch (fault) {
    case SyntaxFault::none: return "accepted";
    case SyntaxFault::tooShort: return "too short (fewer than 3 bytes)";
    case SyntaxFault::tooLong: return "too long (more than 16 bytes)";
    case SyntaxFault::noTerminator: return "no terminator FF at the end";
    case SyntaxFault::terminatorInside: return "terminator FF before the end";
    case SyntaxFault::badHeader: return "header is neither a camera address 81..87 nor broadcast 88";
    case SyntaxFault::notACommand: return "neither a command nor an inquiry (second byte is not 01 or 09)";
    case SyntaxFault::unknownCommand: return "unknown command";
    case SyntaxFault::wrongLength: return "wrong length for the command";
    case SyntaxFault::badParameter: return "parameter byte out of range";
    }
    return "unknown fault";
}

std::string describePan(PanDirection direction) {
    switch (direction) {
    case PanDirection::left: return "left";
    case PanDirection::right: return "right";
    case PanDirection::stop: return "stop";
    }
    return "?";
}

std::string describeTilt(TiltDirection direction) {
    switch (direction) {
    case TiltDirection::up: return "up";
    case TiltDirection::down: return "down";
    case TiltDirection::stop: return "stop";
    }
    return "?";
}

std::string describeLens(const LensDrive &drive) {
    switch (drive.direction) {
    case LensDirection::stop: return "stop";
    case LensDirection::tele: return "tele" + speedText(drive);
    case LensDirection::wide: return "wide" + speedText(drive);
    case LensDirection::near: return "near" + speedText(drive);
    case LensDirection::far: return "far" + speedText(drive);
    }
    return "?";
}

std::string describeFocusMode(FocusMode mode) {
    return mode == FocusMode::automatic ? "auto" : "manual";
}

std::string describeCommand(const DecodedCommand &decoded) {
    // A faulty frame is described by its fault alone, since its command fields may be unset or
    // half decoded.
    if (decoded.fault != SyntaxFault::none) {
        return "not accepted: " + describeFault(decoded.fault);
    }
    const Command &c = decoded.command;
    switch (c.kind) {
    case CommandKind::panTiltDrive:
        return "pan/tilt drive: pan " + describePan(c.pan) + " speed " + hexByte(c.panSpeed) +
               ", tilt " + describeTilt(c.tilt) + " speed " + hexByte(c.tiltSpeed);
    case CommandKind::zoomDrive: return "zoom drive: " + describeLens(c.lens);
    case CommandKind::focusDrive: return "focus drive: " + describeLens(c.lens);
    case CommandKind::focusMode: return "focus mode: " + describeFocusMode(c.focusMode);
    case CommandKind::iris:
        return std::string("iris: ") +
               (c.iris == IrisStep::reset ? "reset" : (c.iris == IrisStep::up ? "up" : "down"));
    case CommandKind::presetStore: return "preset store: " + std::to_string(c.preset);
    case CommandKind::presetRecall: return "preset recall: " + std::to_string(c.preset);
    case CommandKind::presetReset: return "preset reset: " + std::to_string(c.preset);
    case CommandKind::interfaceClear: return "interface clear";
    case CommandKind::versionInquiry: return "version inquiry";
    case CommandKind::panTiltPositionInquiry: return "pan/tilt position inquiry";
    case CommandKind::zoomPositionInquiry: return "zoom position inquiry";
    case CommandKind::focusPositionInquiry: return "focus position inquiry";
    case CommandKind::focusModeInquiry: return "focus mode inquiry";
    case CommandKind::addressSet:
        return "address set (broadcast): first address " + std::to_string(c.firstAddress);
    case CommandKind::interfaceClearAll: return "interface clear (broadcast)";
    }
    return "?";
}

} // namespace camsim
