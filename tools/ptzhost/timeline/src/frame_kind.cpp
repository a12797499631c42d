#include "timeline/frame_kind.h"

#include "visca/catalogue.h"
#include "visca/hex.h"

namespace ptzhost::timeline {
namespace {

constexpr std::array<const char *, kindCount> names = {
    "focus mode", "pan/tilt", "zoom", "focus drive", "iris", "preset store", "preset recall", "other"};
constexpr std::array<const char *, kindCount> ids = {
    "focus-mode", "pan-tilt", "zoom", "focus-drive", "iris", "preset-store", "preset-recall", "other"};

using visca::Op;

// The lane of a decoded frame, by what the camera does with it; a known
// command with a parameter byte it never takes stays in its lane.
FrameKind kindOf(const visca::Decoded &d) noexcept {
    if (d.row == nullptr || (d.fault != visca::FrameFault::none && d.fault != visca::FrameFault::badParameter)) {
        return FrameKind::other;
    }
    switch (d.row->op) {
    case Op::panTiltDrive: return FrameKind::panTilt;
    case Op::zoomDrive: return FrameKind::zoom;
    case Op::focusDrive: return FrameKind::focusDrive;
    case Op::memorySet: return FrameKind::presetStore;
    case Op::memoryRecall: return FrameKind::presetRecall;
    case Op::set: return d.row->reg == visca::Register::focusMode ? FrameKind::focusMode : FrameKind::other;
    case Op::stepUp:
    case Op::stepDown:
    case Op::stepReset: return d.row->reg == visca::Register::iris ? FrameKind::iris : FrameKind::other;
    default: return FrameKind::other;
    }
}

// A zoom or focus drive: the row's direction (1 or 2, 0 stop), its word
// in the catalogue and, in the variable forms, the speed.
void readDrive(const visca::Decoded &d, std::int64_t firstSign, FrameReading &r) {
    const std::uint16_t direction = d.row->value;
    r.value = FrameValue{direction == 0 ? 0 : (direction == 1 ? firstSign : -firstSign), 0};
    r.meaning = visca::actionWord(*d.row);
    if (direction != 0 && d.fields.has('p')) {
        r.meaning.append(1, ' ').append(std::to_string(d.fields.get('p')));
    }
}

// Directions 1 and 2 of the pan and tilt fields, 3 stop: right and up
// positive.
constexpr std::array<std::int64_t, 4> panSign = {0, -1, 1, 0};
constexpr std::array<std::int64_t, 4> tiltSign = {0, 1, -1, 0};
constexpr std::uint32_t driveStops = 3;

void readPanTilt(const visca::Decoded &d, FrameReading &r) {
    const std::uint32_t pan = d.fields.get('p');
    const std::uint32_t tilt = d.fields.get('q');
    r.value = FrameValue{panSign[pan], tiltSign[tilt]};
    std::string text;
    if (pan != driveStops) {
        text = "pan " + visca::valueName(*d.row, 'p', pan) + " " +
               visca::hexByte(static_cast<std::uint8_t>(d.fields.get('V')));
    }
    if (tilt != driveStops) {
        text += (text.empty() ? "tilt " : ", tilt ") + visca::valueName(*d.row, 'q', tilt) + " " +
                visca::hexByte(static_cast<std::uint8_t>(d.fields.get('W')));
    }
    r.meaning = text.empty() ? visca::valueName(*d.row, 'p', driveStops) : text;
}

void readValue(const visca::Decoded &d, FrameReading &r) {
    if (d.fault != visca::FrameFault::none) {
        return;
    }
    switch (r.kind) {
    case FrameKind::panTilt: readPanTilt(d, r); return;
    case FrameKind::zoom: readDrive(d, 1, r); return;
    case FrameKind::focusDrive: readDrive(d, -1, r); return;
    case FrameKind::focusMode:
        r.value = FrameValue{d.row->value == 0x02 ? 1 : 0, 0}; // 02 auto, 03 manual
        r.meaning = visca::actionWord(*d.row);
        return;
    case FrameKind::iris: {
        const Op op = d.row->op;
        r.value = FrameValue{op == Op::stepReset ? 0 : (op == Op::stepUp ? 1 : -1), 0};
        r.meaning = visca::actionWord(*d.row);
        return;
    }
    case FrameKind::presetStore:
    case FrameKind::presetRecall:
        r.value = FrameValue{d.fields.get('p'), 0};
        r.meaning = std::string(visca::actionWord(*d.row)) + " " + std::to_string(d.fields.get('p'));
        return;
    case FrameKind::other: return;
    }
}

} // namespace

const char *kindName(FrameKind kind) noexcept { return names[static_cast<std::size_t>(kind)]; }
const char *kindId(FrameKind kind) noexcept { return ids[static_cast<std::size_t>(kind)]; }

FrameReading readFrame(std::span<const std::uint8_t> bytes, std::string_view recorded) {
    FrameReading r;
    // The lane does not depend on the address: a driver set up for an
    // address no camera has still sends pan/tilt frames.
    visca::FrameSplitter::Cut frame;
    for (std::size_t i = 0; i < bytes.size() && i < frame.bytes.size(); ++i) {
        frame.bytes[frame.length++] = bytes[i];
    }
    if (frame.length > 0 && visca::headerAddress(frame.bytes[0]) == 0) {
        frame.bytes[0] = visca::controllerHeader(1);
    }
    const visca::Decoded d = visca::decode(frame.view());
    r.kind = kindOf(d);
    readValue(d, r);
    if (!r.value) {
        r.meaning = recorded.empty() ? visca::hexBytes(bytes) : std::string(recorded);
    }
    return r;
}

} // namespace ptzhost::timeline
