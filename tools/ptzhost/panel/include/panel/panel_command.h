// What the control page asks, read from a request's JSON body and checked
// before anything reaches a camera: each command is the step its script
// line makes (kovax_movePtz, kovax_execute, send, inquire), for the camera
// it names. A body that does not read as one is refused with the
// reason, and the request goes no further.
#ifndef PTZHOST_PANEL_PANEL_COMMAND_H
#define PTZHOST_PANEL_PANEL_COMMAND_H

#include <cstdint>
#include <string>

#include "script/script.h"
#include "web/json.h"

namespace ptzhost {

// The routes that carry commands, each with its body.
enum class PanelRoute : std::uint8_t {
    move,      // {"camera":1,"pan":P,"tilt":T,"zoom":Z}
    focus,     // {"camera":1,"speed":S} or {"camera":1,"mode":"auto"|"manual"}
    iris,      // {"camera":1,"value":-1|0|1}
    preset,    // {"camera":1,"action":"recall"|"store","number":N}
    line,      // {"camera":1,"line":"send HEX" | "inquire NAME"}
    heartbeat, // {}
    release,   // {}: the page closes; what it holds stops
};

// What the run has; the ranges of the drives are the driver's
// (DriveLimits).
struct PanelRules {
    std::uint8_t cameras = 1;
    std::int32_t presetFirst = 1;
    std::int32_t presetLast = 6;
};

struct PanelCommand {
    enum class Kind : std::uint8_t { call, heartbeat, release };
    Kind kind = Kind::heartbeat;
    std::uint8_t camera = 1;
    std::string client; // the page's own name for itself; every body may carry it
    // call: the step its script line makes (callStep, or the script's parser
    // for a send or inquire line), from the page (lineOfPage)
    Step step;
};

// Reads body for route. False, with why, for a body that is not an object,
// a member that is missing, unknown, of the wrong type or out of range, a
// camera the run does not have, or a line that is not a good send or
// inquire line.
bool readPanelCommand(PanelRoute route, const web::JsonValue &body, const PanelRules &rules, PanelCommand &out,
                      std::string &why);

} // namespace ptzhost

#endif
