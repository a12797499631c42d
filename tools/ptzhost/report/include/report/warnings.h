// The words of the run's warnings, which the output writes to standard
// error ("ptzhost: warning: ...") and JSON carries as "warning" events, and
// of the replies that ended a frame as cancelled.
#ifndef PTZHOST_REPORT_WARNINGS_H
#define PTZHOST_REPORT_WARNINGS_H

#include <cstdint>
#include <string>

#include "records/records.h"

namespace ptzhost {

// Replies that answer no frame get a line of their own up to this many;
// past it they are only counted, so that a flood does not bury the run.
inline constexpr std::uint64_t mostStrayShown = 8;

// The warning without "ptzhost: warning: ".
std::string warningText(const WarningRecord &w);
// Its kind as JSON names it: "unasked", "never_sent", "repeated", "late",
// "line_lost".
const char *warningKindName(WarningRecord::Kind kind);

// A change of the link while ptzhost reconnects, as the text line and
// JSON's "message" say it: "the camera is away (tcp:...: connection closed
// by the camera); reconnecting, next try in 0.25 s", "the camera is still
// away (try 2: ...); next try in 0.5 s", "the camera is back after 1.750 s
// (try 3): IF_Clear, then the stop of what was moving, then what is still
// held; 4 frames written while it was away were dropped unsent".
std::string linkText(const LinkRecord &r);
// Its state as JSON names it: "lost", "retrying", "back".
const char *linkStateName(LinkRecord::State state);

// What a reply means for a frame it ended as cancelled ("cancelled, socket
// 2", "cancelled by IF_Clear, socket 1": cleared when IF_Clear's completion
// did it), or for the cancel that did it (frameCancelled false: "socket 2
// cancelled").
std::string cancelMeaning(bool frameCancelled, bool cleared, std::uint8_t socket);

// A --reply-timeout that covers a delay seen, with room to spare: half as
// much again, rounded up to 500 ms.
std::int64_t timeoutCovering(std::int64_t delayMs);

} // namespace ptzhost

#endif
