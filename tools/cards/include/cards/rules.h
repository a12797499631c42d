// The rules a report card grades a controller by, one table (rules()),
// each with its severity: a breach fails --grade, advice only
// --grade=strict. camsim and ptzbridge grade by the same table; camsim's
// README lists it with the sources, ptzbridge's README the rules it grades.
#ifndef CARDS_RULES_H
#define CARDS_RULES_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace cards {

enum class Rule : std::uint8_t {
    beforeAck,          // a message before the previous one's first answer
    bufferFull,         // refused with z0 60 03 FF: both sockets held
    refusedNotResent,   // a command refused for a full buffer, never sent again
    unknownMessage,     // no catalogue row matches
    wrongLength,        // a known message with the wrong number of bytes
    badParameter,       // a known message with a parameter out of range
    tooLong,            // over 16 bytes
    standbyCommand,     // a command other than power in standby
    cancelEmpty,        // a cancel of an empty socket
    driveLeftRunning,   // a drive running at disconnect, at the end, after a quiet stretch
    sequenceOrder,      // VISCA over IP: a sequence number that jumps or goes back
    headerLength,       // VISCA over IP: a header whose length does not match
    unknownPayloadType, // VISCA over IP: a payload type no camera knows
    payloadTypeMismatch, // VISCA over IP: a command sent as an inquiry, or the reverse
    broadcastOverIp,    // VISCA over IP: Address Set or another message to every camera
    noSuchCamera,       // an address no camera of the chain has
    broadcastCommand,   // 88 ... other than Address Set and IF_Clear
    noAddressSet,       // a serial line: the first command without Address Set and IF_Clear before it
    noReset,            // VISCA over IP: the first message without a RESET before it
    bareOnHeaderPort,   // a bare datagram on the port that expects the header
    fasterThanFrames,   // an inquiry less than a video frame after the last one
    count
};

// A breach fails --grade; advice only --grade=strict.
enum class Severity : std::uint8_t { breach, advice };

struct RuleInfo {
    Rule rule;
    std::string_view name;    // "before-ack"
    Severity severity;
    std::string_view meaning; // what breaks it
    std::string_view why;     // why a real camera cares
    std::string_view source;  // the kind of document that says so, and what it says
    std::string_view advice;  // how to fix it, one line
};
std::string_view severityName(Severity severity) noexcept; // "breach", "advice"
std::span<const RuleInfo> rules() noexcept;
const RuleInfo &ruleInfo(Rule rule) noexcept;

} // namespace cards

#endif
