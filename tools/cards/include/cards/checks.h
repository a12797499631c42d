// The checks that need only a message and the way it came, shared by every
// tool that grades controllers: its bytes against the catalogue, a
// broadcast, an address no camera has, and over VISCA over IP its header.
// Each check that finds a rule broken notes it on the card, or gives the
// detail its example says; what a tool decides from its own state (a
// camera's refusals, the answers a controller waited for) stays the tool's.
#ifndef CARDS_CHECKS_H
#define CARDS_CHECKS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cards/card.h"
#include "visca/catalogue.h"
#include "visca/over_ip.h"

namespace cards {

// How a message came, beyond its bytes.
struct Arrival {
    std::optional<IpHeader> header; // VISCA over IP with the header: its sequence number and type
    bool overIp = false;            // VISCA over IP, with the header or bare
};

// The rules a message breaks by its bytes and the way it came:
// broadcast-over-ip (any 88 ... over IP), broadcast-command (a broadcast
// other than Address Set and IF_Clear), too-long (length: the bytes it had,
// more than bytes when it was cut), wrong-length, bad-parameter,
// unknown-message, no-such-camera (hasCamera: whether a camera has the
// address 1..7). True when it broke none of them.
bool checkMessage(Card &card, std::uint64_t ms, std::span<const std::uint8_t> bytes, std::size_t length,
                  const visca::Decoded &decoded, const Arrival &how,
                  const std::function<bool(std::uint8_t)> &hasCamera);

// What is wrong with a message as a card says it: describeFault's text,
// with an unknown inquiry (8x 09 ...) named an inquiry.
std::string faultText(std::span<const std::uint8_t> bytes, visca::FrameFault fault);

// "01 10": a payload type as the cards show it.
std::string payloadTypeText(visca::ip::PayloadType type);
std::string payloadTypeText(std::uint16_t type);

// VISCA over IP, the header's rules, each as the detail of its example:
// bare-on-header-port: a bare message on the port that takes the header.
std::string bareOnHeaderPort(std::uint16_t port);
// unknown-payload-type: the two bytes of the type.
std::string unknownPayloadType(std::span<const std::uint8_t> type);
// header-length: a datagram too short, or whose length field differs from
// the bytes behind the header (follow); nothing for another fault.
std::optional<std::string> headerLength(const visca::ip::Datagram &datagram, std::size_t size);
// payload-type-mismatch: a command sent as an inquiry, or the reverse.
std::optional<std::string> payloadTypeMismatch(visca::ip::PayloadType type, std::span<const std::uint8_t> payload);
// no-reset: the first message with the header, and no RESET before it.
inline constexpr std::string_view noResetDetail = "the first message with the header, and no RESET before it";
// sequence-order: a number other than the one expected.
std::string sequenceOrder(std::uint32_t sequence, std::optional<std::uint32_t> expected);

// faster-than-frames: an inquiry less than a video frame after the one
// before it to the same camera (lastUs, moved on to us). The detail when it
// came too soon.
std::optional<std::string> fasterThanFrames(std::optional<std::uint64_t> &lastUs, std::uint64_t us);

// Which drive of a camera a command moves: 0 pan/tilt (a drive, a move to
// a position, home, reset, a preset recall), 1 zoom (a drive or a zoom
// position), 2 focus (a drive, a position, one-push or infinity); nothing
// for another command or a message with a fault.
std::optional<std::size_t> driveGroup(const visca::Decoded &decoded) noexcept;
inline constexpr std::size_t driveGroups = 3;
inline constexpr const char *driveNames[driveGroups] = {"pan/tilt", "zoom", "focus"};
// Whether the command starts a drive (a pan/tilt, zoom or focus drive
// other than its stop).
bool startsDrive(const visca::Decoded &decoded) noexcept;
// refused-not-sent-again: what another command must differ in to leave a
// command refused for a full buffer behind: the same drive group, or the
// same catalogue row.
const void *commandKind(const visca::Decoded &decoded) noexcept;
// refused-not-sent-again: "refused with buffer full at 1.250 and never sent
// again: " and why.
std::string refusedDetail(std::uint64_t refusedMs, const std::string &why);

// One video frame at 59.94 frames a second, in microseconds: a camera
// takes one message a frame.
inline constexpr std::uint64_t frameUs = 16'683;

} // namespace cards

#endif
