// What a frame's bytes say to the timeline: its kind (one lane each, in the
// order the frames leave), the value it sets, and a short meaning.
#ifndef PTZHOST_TIMELINE_FRAME_KIND_H
#define PTZHOST_TIMELINE_FRAME_KIND_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ptzhost::timeline {

// In the order frames of these kinds leave when several wait; other last.
enum class FrameKind : std::uint8_t {
    focusMode,
    panTilt,
    zoom,
    focusDrive,
    iris,
    presetStore,
    presetRecall,
    other,
};
inline constexpr std::size_t kindCount = 8;

const char *kindName(FrameKind kind) noexcept; // "pan/tilt"
const char *kindId(FrameKind kind) noexcept;   // "pan-tilt", for attributes

// The value a frame sets, in a form a call can be compared with:
// pan/tilt: pan and tilt sign (right and up positive); zoom: +1 tele, -1
// wide, 0 stop; focus drive: +1 near, -1 far, 0 stop; iris: +1 up, -1 down,
// 0 reset; focus mode: 1 auto, 0 manual; presets: the number.
struct FrameValue {
    std::int64_t first = 0;
    std::int64_t second = 0;
    friend bool operator==(const FrameValue &, const FrameValue &) = default;
};

struct FrameReading {
    FrameKind kind = FrameKind::other;
    std::optional<FrameValue> value;        // empty when a parameter byte is unknown
    std::string meaning;                    // "pan right A6", "auto"; else the recorded meaning or the bytes
};

// The lane, value and short meaning of a frame, in the catalogue's words.
// A frame the timeline reads no value from keeps the meaning the run
// recorded for it, the bytes when there is none.
FrameReading readFrame(std::span<const std::uint8_t> bytes, std::string_view recorded = {});

} // namespace ptzhost::timeline

#endif
