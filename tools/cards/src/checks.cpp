/*
 * Judges one message against the rules and words the details that a Card stores. checkMessage()
 * takes a message that is already decoded, notes at most one rule for it and tells the caller
 * whether it passed. The other text functions touch no card: they return the detail, or in some
 * cases nullopt when there is nothing to tell, and leave the noting to the caller. driveGroup(),
 * startsDrive() and commandKind() sort decoded commands. No state is kept here; the time
 * fasterThanFrames() compares with lives in the caller's lastUs.
 */
#include "cards/checks.h"

#include <algorithm>
#include <cstdio>

#include "visca/hex.h"

namespace cards {
namespace {

using visca::FrameFault;
namespace ip = visca::ip;

// The bytes a row's pattern writes: two-letter tokens one space apart.
std::size_t patternLength(const visca::Row &row) noexcept { return (row.pattern.size() + 1) / 3; }

} // namespace

std::string faultText(std::span<const std::uint8_t> bytes, FrameFault fault) {
    // The size is tested before the second byte is read, since a faulty message may have only one.
    if (fault == FrameFault::unknownCommand && bytes.size() > 1 && bytes[1] == visca::inquiryCategory) {
        return "unknown inquiry";
    }
    return visca::describeFault(fault);
}

// Each false follows exactly one noteRule() and true follows none, so a message counts under the
// first rule that fits: broadcasts, then the decoder's fault, then the address.
bool checkMessage(Card &card, std::uint64_t ms, std::span<const std::uint8_t> bytes, std::size_t length,
                  const visca::Decoded &d, const Arrival &how, const std::function<bool(std::uint8_t)> &hasCamera) {
    const std::optional<IpHeader> &header = how.header;
    // Over IP a broadcast is refused even when it decodes without fault, so this stands before the
    // fault is looked at. The name falls back from the decoder's row to the broadcast decoding and
    // last to "a message", so a null row is not read.
    if (how.overIp && !bytes.empty() && bytes[0] == visca::broadcastHeader) {
        const auto as = visca::decodeBroadcastCommand(bytes);
        const std::string name = d.row != nullptr && d.fault == FrameFault::none ? std::string(d.row->name)
                                 : as                                            ? std::string(as->row->name)
                                                                                 : std::string("a message");
        card.noteRule(Rule::broadcastOverIp, ms, bytes, name + " to every camera over IP", header);
        return false;
    }
    // The header byte less 0x80 is the address, so 88 gives 8. A broadcast decoded without fault
    // goes past this step, and one that decodeBroadcastCommand() does not know falls to the switch
    // and is noted by its own fault.
    if (d.address == visca::broadcastHeader - 0x80 && d.fault != FrameFault::none) {
        if (const auto as = visca::decodeBroadcastCommand(bytes)) {
            card.noteRule(Rule::broadcastCommand, ms, bytes,
                          std::string(as->row->name) + " to every camera: not carried out, not answered", header);
            return false;
        }
    }
    switch (d.fault) {
    case FrameFault::none: break;
    case FrameFault::tooLong:
        card.noteRule(Rule::tooLong, ms, bytes, std::to_string(length) + " bytes, 16 at most", header);
        return false;
    case FrameFault::wrongLength:
        // This case and the next read d.row, so the decoder has to set it with these two faults. A
        // pattern of 14 characters stands for (14 + 1) / 3 = 5 bytes.
        card.noteRule(Rule::wrongLength, ms, bytes,
                      std::string(d.row->name) + " has " + std::to_string(patternLength(*d.row)) + " bytes, not " +
                          std::to_string(bytes.size()),
                      header);
        return false;
    case FrameFault::badParameter:
        card.noteRule(Rule::badParameter, ms, bytes, std::string(d.row->name) + ": a parameter out of its range",
                      header);
        return false;
    default: card.noteRule(Rule::unknownMessage, ms, bytes, faultText(bytes, d.fault), header); return false;
    }
    // hasCamera is asked only about addresses from 1 to highestAddress; a message with another
    // address passes.
    if (d.address >= 1 && d.address <= visca::highestAddress && !hasCamera(d.address)) {
        card.noteRule(Rule::noSuchCamera, ms, bytes, "no camera of the chain has address " + std::to_string(d.address),
                      header);
        return false;
    }
    return true;
}

std::string payloadTypeText(std::uint16_t type) {
    // High byte first, as in the header: 0x0110 is shown as 01 10.
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type & 0xFF)};
    return visca::hexBytes(bytes);
}

std::string payloadTypeText(ip::PayloadType type) { return payloadTypeText(static_cast<std::uint16_t>(type)); }

std::string bareOnHeaderPort(std::uint16_t port) {
    return "a bare message on port " + std::to_string(port) + ", which takes the 8-byte header";
}

std::string unknownPayloadType(std::span<const std::uint8_t> type) {
    // first() must not be asked for more bytes than the span has, so a shorter type is shown as it
    // is.
    return "payload type " + visca::hexBytes(type.first(std::min<std::size_t>(type.size(), 2)));
}

std::optional<std::string> headerLength(const ip::Datagram &d, std::size_t size) {
    if (d.fault == ip::DatagramFault::tooShort) {
        return std::to_string(size) + " bytes, shorter than a header and one byte";
    }
    if (d.fault == ip::DatagramFault::lengthMismatch) {
        // The subtraction is capped so that it cannot wrap below zero. With an 8-byte header, a
        // datagram of 12 bytes whose header says 9 gives "the header says 9 bytes, 4 follow".
        return "the header says " + std::to_string(d.header.length) + " bytes, " +
               std::to_string(size - std::min(size, ip::headerSize)) + " follow";
    }
    return std::nullopt;
}

std::optional<std::string> payloadTypeMismatch(ip::PayloadType type, std::span<const std::uint8_t> payload) {
    if (payload.size() < 2) {
        return std::nullopt;
    }
    const bool command = payload[1] == visca::commandCategory;
    const bool inquiry = payload[1] == visca::inquiryCategory;
    // Only these two crossings count; other payload types are not judged here. 81 01 ... sent as
    // an inquiry gives "a command sent with payload type 01 10 (01 00 carries it)".
    if ((command && type == ip::PayloadType::inquiry) || (inquiry && type == ip::PayloadType::command)) {
        return std::string(command ? "a command" : "an inquiry") + " sent with payload type " +
               payloadTypeText(type) + " (" + (command ? "01 00" : "01 10") + " carries it)";
    }
    return std::nullopt;
}

std::string sequenceOrder(std::uint32_t sequence, std::optional<std::uint32_t> expected) {
    return "sequence number " + std::to_string(sequence) + " out of order (" + std::to_string(expected.value_or(0)) +
           " expected)";
}

// The first inquiry has nothing to compare with and gives nullopt. The times are unsigned, so us
// must not be earlier than *lastUs. The text rounds down: a gap of 5900 us reads "5 ms".
std::optional<std::string> fasterThanFrames(std::optional<std::uint64_t> &lastUs, std::uint64_t us) {
    std::optional<std::string> detail;
    if (lastUs && us - *lastUs < frameUs) {
        detail = "sent " + std::to_string((us - *lastUs) / 1000) + " ms after the inquiry before it";
    }
    // Updated after a fast inquiry too, so each gap is measured from the inquiry just before, not
    // from the last one that kept the pace.
    lastUs = us;
    return detail;
}

// Group 0 moves the camera head, 1 the zoom and 2 the focus. A memory recall counts as group 0.
// The numbers index the array in commandKind(), so driveGroups has to stay above the highest.
std::optional<std::size_t> driveGroup(const visca::Decoded &d) noexcept {
    if (d.fault != FrameFault::none || d.row == nullptr) {
        return std::nullopt;
    }
    switch (d.row->op) {
    case visca::Op::panTiltDrive:
    case visca::Op::absolutePosition:
    case visca::Op::relativePosition:
    case visca::Op::home:
    case visca::Op::panTiltReset:
    case visca::Op::memoryRecall: return 0;
    case visca::Op::zoomDrive:
    case visca::Op::zoomDirect: return 1;
    case visca::Op::focusDrive:
    case visca::Op::focusDirect:
    case visca::Op::onePushFocus:
    case visca::Op::focusInfinity: return 2;
    default: return std::nullopt;
    }
}

bool startsDrive(const visca::Decoded &d) noexcept {
    if (d.fault != FrameFault::none || d.row == nullptr) {
        return false;
    }
    switch (d.row->op) {
    // Both direction fields at 3 are the stop, as in 8x 01 06 01 .. .. 03 03 FF, so that command
    // starts nothing. For zoom and focus a row value of 0 does not count as a start.
    case visca::Op::panTiltDrive: return !(d.fields.get('p') == 3 && d.fields.get('q') == 3);
    case visca::Op::zoomDrive:
    case visca::Op::focusDrive: return d.row->value != 0;
    default: return false;
    }
}

const void *commandKind(const visca::Decoded &d) noexcept {
    // Only the addresses of these chars matter, as tags to compare. The array is static so that a
    // group has the same tag in every call: a zoom drive and a direct zoom both give &groups[1].
    // Commands outside the groups are told apart by their row's address.
    static constexpr char groups[driveGroups] = {};
    if (d.row == nullptr) {
        return nullptr;
    }
    if (const auto group = driveGroup(d)) {
        return &groups[*group];
    }
    return d.row;
}

std::string refusedDetail(std::uint64_t refusedMs, const std::string &why) {
    char at[32];
    std::snprintf(at, sizeof at, "%llu.%03u", static_cast<unsigned long long>(refusedMs / 1000),
                  static_cast<unsigned>(refusedMs % 1000));
    return "refused with buffer full at " + std::string(at) + " and never sent again: " + why;
}

} // namespace cards
