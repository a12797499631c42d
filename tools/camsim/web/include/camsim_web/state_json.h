// camsim's whole state as one JSON record, for GET /state and the page's
// snapshots: the line camsim listens on, every camera of the chain (where
// it points, its ranges and limits, its field of view, the lens, power,
// focus mode, sockets, drives, counters) and the last messages with their
// replies. Built on camsim's loop from the model as it stands.
#ifndef CAMSIM_WEB_STATE_JSON_H
#define CAMSIM_WEB_STATE_JSON_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camsim/chain.h"
#include "camsim_web/message_log.h"

namespace camsim::webpage {

// What camsim was started with, as its listening records name it.
struct LineInfo {
    std::vector<std::string> endpoints; // each "tcp 127.0.0.1:5678", "pty /dev/pts/4", ...
    std::string fault;                  // "none", "busy", ...
    std::uint32_t replyDelayMs = 0;
};

// {"camera":N, the camera_state members, "pan_range":[-170,170], ...}
std::string cameraJson(std::size_t number, const CameraModel &camera);

// The members after "time_ms": "line" (its "transport" and "address" those
// of the first endpoint, "listening" every one), "cameras" (all, or only camera
// `only`, 1-based), "messages", "unmatched_replies" and, when given,
// "controllers" (a JSON value). Equal texts mean nothing changed.
std::string stateMembers(const Chain &chain, const MessageLog &log, const LineInfo &line,
                         std::optional<std::size_t> only = std::nullopt,
                         const std::optional<std::string> &controllers = std::nullopt);
// {"event":"state","time_ms":nowMs,<members>}
std::string stateRecord(std::uint64_t nowMs, const std::string &members);

} // namespace camsim::webpage

#endif
