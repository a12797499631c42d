// One line of a --record file, as camsim and ptzbridge write it: a JSON
// object of a message or a reply, with its time, where it was seen, who
// sent or was sent it, its bytes and what they are. The members come in
// this order, each present as below; a tool adds members of its own after
// them (ptzbridge: which side of the bridge, how long it waited).
//
//   time_ms          whole milliseconds since the tool started
//   direction        "message" or "reply" (camsim also writes "event" lines,
//                    ptzbridge its own news: those are the tool's)
//   endpoint         where it was seen: a listener, the camera line
//   controller       who sent the message or is sent the reply; when known
//   controller_port  the controller's port, over TCP and UDP
//   sequence         VISCA over IP: the number it carries
//   payload_type     VISCA over IP: "01 00", "01 10", "01 11", ...
//   camera           the address in the header (8 for a broadcast), or the
//                    camera that replies
//   bytes            the VISCA message or reply in hex, without the header
//   length           its bytes on the line, more than bytes holds when cut
//   name             the catalogue name of a message, a reply's kind
//   meaning          a message's meaning, when given
//   fault            the faults applied to it, apart by commas; "" for none
//                    (camsim); absent where the tool applies none
#ifndef RECORD_RECORD_LINE_H
#define RECORD_RECORD_LINE_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace record {

// A member of the tool's own: a whole number, a text or a truth.
using Value = std::variant<std::int64_t, std::string, bool>;

struct Line {
    std::uint64_t timeMs = 0;
    std::string direction;
    std::optional<std::string> endpoint;
    std::optional<std::string> controller;
    std::optional<std::uint64_t> controllerPort;
    std::optional<std::uint32_t> sequence;
    std::optional<std::string> payloadType;
    std::optional<std::uint64_t> camera;
    std::string bytes;                  // "81 01 04 07 02 FF"
    std::optional<std::uint64_t> length;
    std::optional<std::string> name;
    std::optional<std::string> meaning;
    std::optional<std::string> fault;
    std::vector<std::pair<std::string, Value>> own; // the tool's members, in order

    // The member key of the tool's own, when it is there and of that kind.
    std::optional<std::int64_t> number(const std::string &key) const;
    std::optional<std::string> text(const std::string &key) const;
};

// The JSON object of one record, without the newline. Strings are written
// by jsontext::jsonString.
std::string writeLine(const Line &line);

// "01 10": a payload type as the record writes it.
std::string payloadTypeText(std::uint16_t type);

} // namespace record

#endif
