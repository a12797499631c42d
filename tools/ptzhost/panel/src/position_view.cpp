/*
 * Writes the JSON of a position event from the fields of a reply, and the pan and tilt ranges as
 * JSON members. Fields are recognised by their register's name in the catalogue, the only key an
 * AnswerField has.
 */
#include "position_view.h"

#include "camsim/motion.h"
#include "camsim/optics.h"
#include "camsim/state_text.h"
#include "jsontext/json_writer.h"
#include "visca/catalogue.h"

namespace ptzhost {
namespace {

bool named(const AnswerField &f, visca::Register reg) { return f.name == visca::registerInfo(reg).name; }

// A position field's value (signed hundredths of a degree) as camsim writes degrees.
std::string degrees(std::int64_t hundredths) {
    // The mask keeps the low 16 bits, the two's complement word of a negative angle: -1250, for
    // -12.50 degrees, becomes 0xFB1E.
    return camsim::degreesText(camsim::microdegreesOfWord(static_cast<std::uint32_t>(hundredths) & 0xFFFFu));
}

std::string range(std::int64_t min, std::int64_t max) {
    std::string text = "[";
    return text.append(camsim::degreesText(min)).append(",").append(camsim::degreesText(max)).append("]");
}

} // namespace

std::optional<std::string> positionJson(const ReplyRecord &reply) {
    if (reply.frameId == 0) {
        return std::nullopt;
    }
    jsontext::JsonObject o;
    o.add("event", "position").add("camera", std::int64_t{reply.camera}).add("time_ms", reply.timeMs);
    // Stays false when no field is a position, and the object begun above is then dropped.
    bool any = false;
    for (const AnswerField &f : reply.fields) {
        if (named(f, visca::Register::panPosition)) {
            o.addRaw("pan_degrees", degrees(f.value));
            any = true;
        } else if (named(f, visca::Register::tiltPosition)) {
            o.addRaw("tilt_degrees", degrees(f.value));
            any = true;
        } else if (named(f, visca::Register::zoomPosition)) {
            // One 16-bit value serves both members, so the field of view always belongs to the
            // zoom position beside it.
            const auto zoom = static_cast<std::uint16_t>(f.value);
            o.add("zoom_position", std::int64_t{zoom});
            o.addRaw("field_of_view", camsim::fieldOfViewJson(camsim::fieldOfView(zoom)));
            any = true;
        }
    }
    if (!any) {
        return std::nullopt;
    }
    return o.text();
}

// The text has no braces around it: the caller must place it inside an object.
std::string rangeMembers() {
    return "\"pan_range\":" + range(camsim::panMin, camsim::panMax) +
           ",\"tilt_range\":" + range(camsim::tiltMin, camsim::tiltMax);
}

} // namespace ptzhost
