/*
 * Classifies a VISCA command frame and reads its parameter bytes into a comparable value and a
 * short text. A frame is first matched against a table of fixed shapes, and the kind found decides
 * which bytes are read and how. The length check in that match is what makes the later fixed
 * indexes valid, so the readers must run only on a frame whose kind came from it.
 */
#include "report/frame_kind.h"

#include "visca/hex.h"

namespace ptzhost::timeline {
namespace {

// Both tables are indexed by the enum's value, so their order must follow FrameKind exactly.
constexpr std::array<const char *, kindCount> names = {
    "focus mode", "pan/tilt", "zoom", "focus drive", "iris", "preset store", "preset recall", "other"};
constexpr std::array<const char *, kindCount> ids = {
    "focus-mode", "pan-tilt", "zoom", "focus-drive", "iris", "preset-store", "preset-recall", "other"};

struct Shape {
    FrameKind kind;
    // The whole frame, counting the header byte and the closing 0xFF.
    std::size_t length;
    std::array<std::uint8_t, 4> body; // bytes after the header
    // How many body bytes are compared; with 3, the fourth is only filler and the frame's own byte
    // there is a parameter.
    std::size_t bodyLength;
};

constexpr std::array<Shape, 7> shapes = {{
    {FrameKind::panTilt, 9, {0x01, 0x06, 0x01, 0}, 3},
    {FrameKind::zoom, 6, {0x01, 0x04, 0x07, 0}, 3},
    {FrameKind::focusDrive, 6, {0x01, 0x04, 0x08, 0}, 3},
    {FrameKind::focusMode, 6, {0x01, 0x04, 0x38, 0}, 3},
    {FrameKind::iris, 6, {0x01, 0x04, 0x0B, 0}, 3},
    {FrameKind::presetStore, 7, {0x01, 0x04, 0x3F, 0x01}, 4},
    {FrameKind::presetRecall, 7, {0x01, 0x04, 0x3F, 0x02}, 4},
}};

FrameKind kindOf(std::span<const std::uint8_t> bytes) {
    for (const Shape &shape : shapes) {
        // The length is tested first, so back() is not reached on an empty span. The header byte
        // is not compared, which lets a frame to any address match.
        if (bytes.size() != shape.length || bytes.back() != 0xFF) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < shape.bodyLength; ++i) {
            same = same && bytes[1 + i] == shape.body[i];
        }
        if (same) {
            return shape.kind;
        }
    }
    return FrameKind::other;
}

// A zoom or focus drive byte: 00 stop, high nibble towards the positive or
// the negative side, low nibble the speed.
bool readDrive(std::uint8_t byte, std::uint8_t positiveNibble, const char *positive,
               const char *negative, FrameReading &r) {
    const auto high = static_cast<std::uint8_t>(byte >> 4);
    const auto speed = std::to_string(byte & 0x0F);
    if (byte == 0x00) {
        r.value = FrameValue{0, 0};
        r.meaning = "stop";
    } else if (high == positiveNibble) {
        // The positive nibble is tested first because the next branch accepts both 2 and 3. For
        // zoom 0x27 is "tele 7"; for focus, where 3 is positive, the same byte is "far 7".
        r.value = FrameValue{1, 0};
        r.meaning = std::string(positive) + " " + speed;
    } else if (high == 0x02 || high == 0x03) {
        r.value = FrameValue{-1, 0};
        r.meaning = std::string(negative) + " " + speed;
    } else {
        return false;
    }
    return true;
}

bool readPanTilt(std::span<const std::uint8_t> b, FrameReading &r) {
    static constexpr std::array<const char *, 4> pans = {"", "left", "right", "stop"};
    static constexpr std::array<const char *, 4> tilts = {"", "up", "down", "stop"};
    static constexpr std::array<std::int64_t, 4> panSign = {0, -1, 1, 0};
    static constexpr std::array<std::int64_t, 4> tiltSign = {0, 1, -1, 0};
    const std::uint8_t pan = b[6];
    const std::uint8_t tilt = b[7];
    // Checked before the bytes serve as indexes into the four-entry tables; entry 0 there is only
    // a placeholder.
    if (pan < 1 || pan > 3 || tilt < 1 || tilt > 3) {
        return false;
    }
    // Directions 2 and 3 give the value 1, 0 and a text that names only the pan. The speeds appear
    // in the text but not in the value, so frames differing only in speed compare equal.
    r.value = FrameValue{panSign[pan], tiltSign[tilt]};
    std::string text;
    if (pan != 3) {
        text = std::string("pan ") + pans[pan] + " " + visca::hexByte(b[4]);
    }
    if (tilt != 3) {
        text += (text.empty() ? "tilt " : ", tilt ") + std::string(tilts[tilt]) + " " +
                visca::hexByte(b[5]);
    }
    r.meaning = text.empty() ? "stop" : text;
    return true;
}

bool readValue(std::span<const std::uint8_t> b, FrameReading &r) {
    switch (r.kind) {
    case FrameKind::panTilt: return readPanTilt(b, r);
    case FrameKind::zoom: return readDrive(b[4], 0x02, "tele", "wide", r);
    case FrameKind::focusDrive: return readDrive(b[4], 0x03, "near", "far", r);
    case FrameKind::focusMode:
        // Any other byte leaves the frame its kind but no value, as with the iris below.
        if (b[4] != 0x02 && b[4] != 0x03) {
            return false;
        }
        r.value = FrameValue{b[4] == 0x02 ? 1 : 0, 0};
        r.meaning = b[4] == 0x02 ? "auto" : "manual";
        return true;
    case FrameKind::iris: {
        static constexpr std::array<const char *, 4> steps = {"reset", "", "up", "down"};
        if (b[4] != 0x00 && b[4] != 0x02 && b[4] != 0x03) {
            return false;
        }
        r.value = FrameValue{b[4] == 0x00 ? 0 : (b[4] == 0x02 ? 1 : -1), 0};
        // The check above excludes 1, the empty entry, and anything beyond the table.
        r.meaning = steps[b[4]];
        return true;
    }
    case FrameKind::presetStore:
    case FrameKind::presetRecall:
        r.value = FrameValue{b[5], 0};
        r.meaning = std::string(r.kind == FrameKind::presetStore ? "store " : "recall ") +
                    std::to_string(b[5]);
        return true;
    case FrameKind::other: return false;
    }
    return false;
}

} // namespace

const char *kindName(FrameKind kind) noexcept { return names[static_cast<std::size_t>(kind)]; }
const char *kindId(FrameKind kind) noexcept { return ids[static_cast<std::size_t>(kind)]; }

FrameReading readFrame(std::span<const std::uint8_t> bytes) {
    FrameReading r;
    r.kind = kindOf(bytes);
    if (!readValue(bytes, r)) {
        // An unreadable parameter keeps the kind, so the frame stays in its lane, but shows its
        // bytes in hex; frames of kind other end here as well.
        r.value.reset();
        r.meaning = visca::hexBytes(bytes);
    }
    return r;
}

} // namespace ptzhost::timeline
