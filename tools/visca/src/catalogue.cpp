// The rows: every command and inquiry of the common VISCA command set, with
// the ranges and reset values that the protocol leaves to the camera
// (camsim's own, listed in its README's command table).
#include "visca/catalogue.h"

namespace visca {
namespace {

using R = Register;

// Packs a sparse set of permitted values into one word, where bit v stands for value v. The AE
// mode list 0, 3, A, B, D becomes 0x2C09 (bits 0, 3, 10, 11 and 13), and the keylock pair 0 and 2
// becomes 0x5. Values must stay below 32, the width of the mask. An empty list would yield 0,
// which registerAllows reads as "no further restriction", the same as the plain 0 in most rows of
// the register table.
constexpr std::uint32_t values(std::initializer_list<unsigned> list) {
    std::uint32_t mask = 0;
    for (const unsigned v : list) {
        // The shift starts from an unsigned 1, so bit 31 is usable too. A value of 32 or more
        // would be an undefined shift, which the compiler rejects when it evaluates the constexpr
        // register table.
        mask |= 1u << v;
    }
    return mask;
}

// Name, range, reset value. Positions and the version are read-only: their
// range is what the answer can carry.
constexpr RegisterInfo registers[] = {
    {R::none, "", 0, 0, 0, 0},
    {R::power, "power", 0x02, 0x03, 0x02, 0},
    {R::digitalZoom, "digital zoom", 0x02, 0x03, 0x03, 0},
    {R::zoomPosition, "zoom position", 0x0000, 0x4000, 0x0000, 0},
    {R::focusMode, "focus mode", 0x02, 0x03, 0x02, 0},
    {R::focusPosition, "focus position", 0x1000, 0xC000, 0x1000, 0},
    {R::focusNearLimit, "focus near limit", 0x1000, 0xC000, 0x1000, 0},
    {R::afSensitivity, "AF sensitivity", 0x02, 0x03, 0x02, 0},
    {R::whiteBalance, "white balance mode", 0x0, 0x5, 0x0, 0},
    {R::redGain, "R gain", 0x00, 0xFF, 0x80, 0},
    {R::blueGain, "B gain", 0x00, 0xFF, 0x80, 0},
    {R::aeMode, "AE mode", 0x0, 0xD, 0x0, values({0x0, 0x3, 0xA, 0xB, 0xD})},
    {R::slowShutter, "slow shutter", 0x02, 0x03, 0x03, 0},
    {R::shutter, "shutter position", 0x00, 0x15, 0x07, 0},
    {R::iris, "iris position", 0x00, 0x11, 0x08, 0},
    {R::gain, "gain position", 0x00, 0x0F, 0x00, 0},
    {R::bright, "bright position", 0x00, 0x1F, 0x0F, 0},
    {R::exposureCompensation, "exposure compensation", 0x02, 0x03, 0x03, 0},
    {R::exposureCompensationLevel, "exposure compensation position", 0x00, 0x0E, 0x07, 0},
    {R::backlight, "backlight", 0x02, 0x03, 0x03, 0},
    {R::aperture, "aperture", 0x00, 0x0F, 0x05, 0},
    {R::pictureEffect, "picture effect", 0x0, 0x4, 0x0, values({0x0, 0x2, 0x4})},
    {R::mirror, "mirror", 0x02, 0x03, 0x03, 0},
    {R::freeze, "freeze", 0x02, 0x03, 0x03, 0},
    {R::wideMode, "wide mode", 0x0, 0x2, 0x0, 0},
    {R::irCutFilter, "IR cut filter", 0x02, 0x03, 0x03, 0},
    {R::memory, "memory", 0x0, 0xF, 0x0, 0},
    {R::keylock, "keylock", 0x00, 0x02, 0x00, values({0x00, 0x02})},
    {R::cameraId, "camera ID", 0x0000, 0xFFFF, 0x0001, 0},
    {R::datascreen, "datascreen", 0x02, 0x03, 0x03, 0},
    {R::videoSystem, "video system", 0x08, 0x08, 0x08, 0},
    {R::panTiltStatus, "pan/tilt status", 0x00, 0xFF, 0x00, 0},
    {R::panMaxSpeed, "pan maximum speed", 0xFE, 0xFE, 0xFE, 0},
    {R::tiltMaxSpeed, "tilt maximum speed", 0xFE, 0xFE, 0xFE, 0},
    {R::panPosition, "pan position", 0x0000, 0xFFFF, 0x0000, 0},
    {R::tiltPosition, "tilt position", 0x0000, 0xFFFF, 0x0000, 0},
    {R::vendor, "vendor", 0x4B58, 0x4B58, 0x4B58, 0},
    {R::model, "model", 0x0780, 0x0780, 0x0780, 0},
    {R::romVersion, "ROM version", 0x0110, 0x0110, 0x0110, 0},
    {R::sockets, "sockets", 0x02, 0x02, 0x02, 0},
};
// registerInfo uses the enumerator's number as the index, so the table needs exactly one entry per
// Register, in enumerator order. This check stops the build when an entry is missing or extra. It
// compares counts only: two swapped entries still compile, and each register would then answer
// with the other's name and range. Add a new register at the same place in the enum and in the
// table.
static_assert(std::size(registers) == static_cast<std::size_t>(R::count));

// A moving axis needs a speed 01..FE; a stopped one takes any byte (many
// controllers send 00 for it).
bool panTiltSpeeds(const Fields &f) {
    // Direction 3 is stop in both fields, so anything else counts as movement. This function
    // doesn't reject directions such as 0 or 5 itself; the row's two direction ranges do that, and
    // rangesHold tests those before it calls the check.
    const bool panMoves = f.get('p') != 3;
    const bool tiltMoves = f.get('q') != 3;
    // Each axis passes when it is stopped or has a nonzero speed. With V=00, p=3, W=05, q=1 the
    // pan axis is stopped and the tilt axis has speed 5, so the message passes; with p=1 instead,
    // the same V=00 fails it and decode reports a bad parameter. A Range can't express this, since
    // it looks at one field alone and the rule ties a speed to its direction. FF needs no test
    // here: checkFrame has already refused a frame with the terminator inside.
    return (!panMoves || f.get('V') != 0) && (!tiltMoves || f.get('W') != 0);
}

// Limits a drive direction to 1..3. The field sits in the low nibble of a byte, so a frame could
// carry 0 to F there, and this range is what turns 0 and 4..F into a bad parameter. The last 0
// means that no value mask narrows the range further.
constexpr Range direction(char field) { return {field, 1, 3, 0}; }
// Limits a variable zoom or focus speed to 0..7, with 0 a valid speed. The pattern 2p accepts
// bytes 20 to 2F, so the range has to cut off the upper half: 25 decodes as speed 5, while 29
// matches the bytes of the row but fails here and is reported as a bad parameter, not as an
// unknown command.
constexpr Range speed(char field) { return {field, 0, 7, 0}; }

// The three messages of a setting with reset / up / down steps.
#define STEPS(id, text, item, reg)                                                                \
    Row{id "-reset", "8x 01 04 " item " 00 FF", text ": reset", Op::stepReset, reg},            \
        Row{id "-up", "8x 01 04 " item " 02 FF", text ": up", Op::stepUp, reg},                 \
        Row{id "-down", "8x 01 04 " item " 03 FF", text ": down", Op::stepDown, reg}
// A setting set by 00 00 0p 0p, and its inquiry.
#define DIRECT(id, text, item, reg)                                                               \
    Row{id "-direct", "8x 01 04 " item " 00 00 0p 0p FF", text " direct: {p:X}", Op::setField,   \
        reg}
// Builds an inquiry row whose answer carries a single register. The binding is fixed to the letter
// p, so the answer pattern passed in must use p for its digits; an answer with two or more
// registers has to be written out by hand, as version and pan-tilt-position are. The compiler
// joins the adjacent string literals: bytes "04 47" gives the pattern "8x 09 04 47 FF". The 0 and
// the empty braces only fill the operand and range places, so that the answer pattern lands in its
// own member.
#define INQUIRY(id, text, bytes, answerPattern, reg)                                              \
    Row {                                                                                         \
        id, "8x 09 " bytes " FF", text " inquiry", Op::inquire, reg, 0, {}, answerPattern,       \
        {{{'p', reg}}}                                                                            \
    }
// Patterns are written token by token: two hex digits must match exactly, 2p fixes the high nibble
// and puts the low one in field p, and VV puts a whole byte in V. Repeated letters join up,
// highest digit first, so 0p 0p 0p 0p with 01 02 03 04 gives p = 0x1234. Order matters to decode:
// the first row that fits wholly wins, and among equal near misses the earliest is reported. A
// setField row needs no range of its own, but must name its value p, because rangesHold checks p
// against the register's limits.
constexpr Row rows[] = {
    // Lens: zoom.
    {"zoom-stop", "8x 01 04 07 00 FF", "zoom drive: stop", Op::zoomDrive, R::none, 0},
    {"zoom-tele", "8x 01 04 07 02 FF", "zoom drive: tele at standard speed", Op::zoomDrive, R::none, 1},
    {"zoom-wide", "8x 01 04 07 03 FF", "zoom drive: wide at standard speed", Op::zoomDrive, R::none, 2},
    {"zoom-tele-variable", "8x 01 04 07 2p FF", "zoom drive: tele speed {p}", Op::zoomDrive, R::none, 1,
     {speed('p')}},
    {"zoom-wide-variable", "8x 01 04 07 3p FF", "zoom drive: wide speed {p}", Op::zoomDrive, R::none, 2,
     {speed('p')}},
    {"zoom-direct", "8x 01 04 47 0p 0p 0p 0p FF", "zoom direct: {p:X4}", Op::zoomDirect},
    {"zoom-focus-direct", "8x 01 04 47 0p 0p 0p 0p 0q 0q 0q 0q FF",
     "zoom and focus direct: zoom {p:X4}, focus {q:X4}", Op::zoomFocusDirect},
    {"digital-zoom-on", "8x 01 04 06 02 FF", "digital zoom: on", Op::set, R::digitalZoom, 0x02},
    {"digital-zoom-off", "8x 01 04 06 03 FF", "digital zoom: off", Op::set, R::digitalZoom, 0x03},
    // Lens: focus.
    {"focus-stop", "8x 01 04 08 00 FF", "focus drive: stop", Op::focusDrive, R::none, 0},
    {"focus-far", "8x 01 04 08 02 FF", "focus drive: far at standard speed", Op::focusDrive, R::none, 1},
    {"focus-near", "8x 01 04 08 03 FF", "focus drive: near at standard speed", Op::focusDrive, R::none, 2},
    {"focus-far-variable", "8x 01 04 08 2p FF", "focus drive: far speed {p}", Op::focusDrive, R::none, 1,
     {speed('p')}},
    {"focus-near-variable", "8x 01 04 08 3p FF", "focus drive: near speed {p}", Op::focusDrive, R::none,
     2, {speed('p')}},
    {"focus-direct", "8x 01 04 48 0p 0p 0p 0p FF", "focus direct: {p:X4}", Op::focusDirect},
    {"focus-auto", "8x 01 04 38 02 FF", "focus mode: auto", Op::set, R::focusMode, 0x02},
    {"focus-manual", "8x 01 04 38 03 FF", "focus mode: manual", Op::set, R::focusMode, 0x03},
    {"focus-toggle", "8x 01 04 38 10 FF", "focus mode: toggle", Op::toggle, R::focusMode},
    {"focus-one-push", "8x 01 04 18 01 FF", "one-push focus", Op::onePushFocus},
    {"focus-infinity", "8x 01 04 18 02 FF", "focus to infinity", Op::focusInfinity},
    {"focus-near-limit", "8x 01 04 28 0p 0p 0p 0p FF", "focus near limit: {p:X4}", Op::setField,
     R::focusNearLimit},
    {"af-sensitivity-normal", "8x 01 04 58 02 FF", "AF sensitivity: normal", Op::set, R::afSensitivity,
     0x02},
    {"af-sensitivity-low", "8x 01 04 58 03 FF", "AF sensitivity: low", Op::set, R::afSensitivity, 0x03},
    // White balance.
    {"white-balance-mode", "8x 01 04 35 0p FF",
     "white balance: {p=0 auto,1 indoor,2 outdoor,3 one-push,4 auto tracing,5 manual}", Op::setField,
     R::whiteBalance},
    {"white-balance-trigger", "8x 01 04 10 05 FF", "white balance: one-push trigger", Op::noEffect},
    STEPS("r-gain", "R gain", "03", R::redGain),
    DIRECT("r-gain", "R gain", "43", R::redGain),
    STEPS("b-gain", "B gain", "04", R::blueGain),
    DIRECT("b-gain", "B gain", "44", R::blueGain),
    // Exposure.
    {"ae-mode", "8x 01 04 39 0p FF",
     "AE mode: {p=0 full auto,3 manual,10 shutter priority,11 iris priority,13 bright}", Op::setField,
     R::aeMode},
    {"slow-shutter-auto", "8x 01 04 5A 02 FF", "slow shutter: auto", Op::set, R::slowShutter, 0x02},
    {"slow-shutter-manual", "8x 01 04 5A 03 FF", "slow shutter: manual", Op::set, R::slowShutter, 0x03},
    STEPS("shutter", "shutter", "0A", R::shutter),
    DIRECT("shutter", "shutter", "4A", R::shutter),
    {"iris-reset", "8x 01 04 0B 00 FF", "iris: reset", Op::stepReset, R::iris},
    {"iris-up", "8x 01 04 0B 02 FF", "iris: up", Op::stepUp, R::iris},
    {"iris-down", "8x 01 04 0B 03 FF", "iris: down", Op::stepDown, R::iris},
    DIRECT("iris", "iris", "4B", R::iris),
    STEPS("gain", "gain", "0C", R::gain),
    DIRECT("gain", "gain", "4C", R::gain),
    STEPS("bright", "bright", "0D", R::bright),
    DIRECT("bright", "bright", "4D", R::bright),
    {"exposure-compensation-on", "8x 01 04 3E 02 FF", "exposure compensation: on", Op::set,
     R::exposureCompensation, 0x02},
    {"exposure-compensation-off", "8x 01 04 3E 03 FF", "exposure compensation: off", Op::set,
     R::exposureCompensation, 0x03},
    STEPS("exposure-compensation", "exposure compensation", "0E", R::exposureCompensationLevel),
    DIRECT("exposure-compensation", "exposure compensation", "4E", R::exposureCompensationLevel),
    {"backlight-on", "8x 01 04 33 02 FF", "backlight: on", Op::set, R::backlight, 0x02},
    {"backlight-off", "8x 01 04 33 03 FF", "backlight: off", Op::set, R::backlight, 0x03},
    STEPS("aperture", "aperture", "02", R::aperture),
    DIRECT("aperture", "aperture", "42", R::aperture),
    // Picture.
    {"picture-effect", "8x 01 04 63 0p FF", "picture effect: {p=0 off,2 negative,4 black and white}",
     Op::setField, R::pictureEffect},
    {"mirror-on", "8x 01 04 61 02 FF", "mirror: on", Op::set, R::mirror, 0x02},
    {"mirror-off", "8x 01 04 61 03 FF", "mirror: off", Op::set, R::mirror, 0x03},
    {"freeze-on", "8x 01 04 62 02 FF", "freeze: on", Op::set, R::freeze, 0x02},
    {"freeze-off", "8x 01 04 62 03 FF", "freeze: off", Op::set, R::freeze, 0x03},
    {"wide-mode", "8x 01 04 60 0p FF", "wide mode: {p=0 off,1 cinema,2 full}", Op::setField, R::wideMode},
    {"ir-cut-filter-removed", "8x 01 04 01 02 FF", "IR cut filter: removed", Op::set, R::irCutFilter, 0x02},
    {"ir-cut-filter-in", "8x 01 04 01 03 FF", "IR cut filter: in", Op::set, R::irCutFilter, 0x03},
    // Memory (presets).
    {"memory-reset", "8x 01 04 3F 00 0p FF", "preset reset: {p}", Op::memoryReset},
    {"memory-set", "8x 01 04 3F 01 0p FF", "preset store: {p}", Op::memorySet},
    {"memory-recall", "8x 01 04 3F 02 0p FF", "preset recall: {p}", Op::memoryRecall},
    // System.
    {"power-on", "8x 01 04 00 02 FF", "power: on", Op::power, R::power, 0x02},
    {"power-off", "8x 01 04 00 03 FF", "power: off (standby)", Op::power, R::power, 0x03},
    {"keylock-off", "8x 01 04 17 00 FF", "keylock: off", Op::set, R::keylock, 0x00},
    {"keylock-on", "8x 01 04 17 02 FF", "keylock: on", Op::set, R::keylock, 0x02},
    {"camera-id", "8x 01 04 22 0p 0p 0p 0p FF", "camera ID: {p:X4}", Op::setField, R::cameraId},
    {"datascreen-on", "8x 01 06 06 02 FF", "datascreen: on", Op::set, R::datascreen, 0x02},
    {"datascreen-off", "8x 01 06 06 03 FF", "datascreen: off", Op::set, R::datascreen, 0x03},
    {"datascreen-toggle", "8x 01 06 06 10 FF", "datascreen: toggle", Op::toggle, R::datascreen},
    // Pan and tilt.
    {"pan-tilt-drive", "8x 01 06 01 VV WW 0p 0q FF",
     "pan/tilt drive: pan {p=1 left,2 right,3 stop} speed {V:X}, tilt {q=1 up,2 down,3 stop} speed {W:X}",
     Op::panTiltDrive, R::none, 0, {direction('p'), direction('q')}, {}, {}, panTiltSpeeds},
    {"absolute-position", "8x 01 06 02 VV WW 0Y 0Y 0Y 0Y 0Z 0Z 0Z 0Z FF",
     "absolute position: pan {Y:s}, tilt {Z:s} at speeds {V:X} {W:X}", Op::absolutePosition},
    {"relative-position", "8x 01 06 03 VV WW 0Y 0Y 0Y 0Y 0Z 0Z 0Z 0Z FF",
     "relative position: pan {Y:s}, tilt {Z:s} at speeds {V:X} {W:X}", Op::relativePosition},
    {"home", "8x 01 06 04 FF", "pan/tilt home", Op::home},
    {"pan-tilt-reset", "8x 01 06 05 FF", "pan/tilt reset", Op::panTiltReset},
    {"pan-tilt-limit-set", "8x 01 06 07 00 0W 0Y 0Y 0Y 0Y 0Z 0Z 0Z 0Z FF",
     "pan/tilt limit set: {W=0 down-left,1 up-right} at pan {Y:s}, tilt {Z:s}", Op::limitSet,
     R::none, 0, {Range{'W', 0, 1, 0}}},
    {"pan-tilt-limit-clear", "8x 01 06 07 01 0W 07 0F 0F 0F 07 0F 0F 0F FF",
     "pan/tilt limit clear: {W=0 down-left,1 up-right}", Op::limitClear, R::none, 0,
     {Range{'W', 0, 1, 0}}},
    // Other messages.
    {"interface-clear", "8x 01 00 01 FF", "interface clear", Op::interfaceClear},
    {"cancel", "8x 2z FF", "cancel: socket {z}", Op::cancel},
    {"address-set", "88 30 0p FF", "address set (broadcast): first address {p}", Op::addressSet,
     R::none, 0, {Range{'p', 1, 7, 0}}},
    {"interface-clear-all", "88 01 00 01 FF", "interface clear (broadcast)", Op::interfaceClearAll},
    // Inquiries.
    {"version", "8x 09 00 02 FF", "version inquiry", Op::inquire, R::none, 0, {},
     "y0 50 VV VV MM MM RR RR SS FF",
     {{{'V', R::vendor}, {'M', R::model}, {'R', R::romVersion}, {'S', R::sockets}}}},
    INQUIRY("power", "power", "04 00", "y0 50 0p FF", R::power),
    INQUIRY("digital-zoom", "digital zoom mode", "04 06", "y0 50 0p FF", R::digitalZoom),
    INQUIRY("zoom-position", "zoom position", "04 47", "y0 50 0p 0p 0p 0p FF", R::zoomPosition),
    INQUIRY("focus-mode", "focus mode", "04 38", "y0 50 0p FF", R::focusMode),
    INQUIRY("focus-position", "focus position", "04 48", "y0 50 0p 0p 0p 0p FF", R::focusPosition),
    INQUIRY("focus-near-limit", "focus near limit", "04 28", "y0 50 0p 0p 0p 0p FF", R::focusNearLimit),
    INQUIRY("af-sensitivity", "AF sensitivity", "04 58", "y0 50 0p FF", R::afSensitivity),
    INQUIRY("white-balance", "white balance mode", "04 35", "y0 50 0p FF", R::whiteBalance),
    INQUIRY("r-gain", "R gain", "04 43", "y0 50 00 00 0p 0p FF", R::redGain),
    INQUIRY("b-gain", "B gain", "04 44", "y0 50 00 00 0p 0p FF", R::blueGain),
    INQUIRY("ae-mode", "AE mode", "04 39", "y0 50 0p FF", R::aeMode),
    INQUIRY("slow-shutter", "slow shutter", "04 5A", "y0 50 0p FF", R::slowShutter),
    INQUIRY("shutter", "shutter position", "04 4A", "y0 50 00 00 0p 0p FF", R::shutter),
    INQUIRY("iris", "iris position", "04 4B", "y0 50 00 00 0p 0p FF", R::iris),
    INQUIRY("gain", "gain position", "04 4C", "y0 50 00 00 0p 0p FF", R::gain),
    INQUIRY("bright", "bright position", "04 4D", "y0 50 00 00 0p 0p FF", R::bright),
    INQUIRY("exposure-compensation", "exposure compensation mode", "04 3E", "y0 50 0p FF",
            R::exposureCompensation),
    INQUIRY("exposure-compensation-position", "exposure compensation position", "04 4E",
            "y0 50 00 00 0p 0p FF", R::exposureCompensationLevel),
    INQUIRY("backlight", "backlight", "04 33", "y0 50 0p FF", R::backlight),
    INQUIRY("aperture", "aperture", "04 42", "y0 50 00 00 0p 0p FF", R::aperture),
    INQUIRY("picture-effect", "picture effect", "04 63", "y0 50 0p FF", R::pictureEffect),
    INQUIRY("mirror", "mirror", "04 61", "y0 50 0p FF", R::mirror),
    INQUIRY("freeze", "freeze", "04 62", "y0 50 0p FF", R::freeze),
    INQUIRY("wide-mode", "wide mode", "04 60", "y0 50 0p FF", R::wideMode),
    INQUIRY("ir-cut-filter", "IR cut filter", "04 01", "y0 50 0p FF", R::irCutFilter),
    INQUIRY("memory", "memory", "04 3F", "y0 50 0p FF", R::memory),
    INQUIRY("keylock", "keylock", "04 17", "y0 50 0p FF", R::keylock),
    INQUIRY("camera-id", "camera ID", "04 22", "y0 50 0p 0p 0p 0p FF", R::cameraId),
    INQUIRY("datascreen", "datascreen", "06 06", "y0 50 0p FF", R::datascreen),
    INQUIRY("video-system", "video system", "06 23", "y0 50 0p FF", R::videoSystem),
    INQUIRY("pan-tilt-status", "pan/tilt status", "06 10", "y0 50 0p 0p FF", R::panTiltStatus),
    {"pan-tilt-max-speed", "8x 09 06 11 FF", "pan/tilt maximum speed inquiry", Op::inquire, R::none, 0,
     {}, "y0 50 WW ZZ FF", {{{'W', R::panMaxSpeed}, {'Z', R::tiltMaxSpeed}}}},
    {"pan-tilt-position", "8x 09 06 12 FF", "pan/tilt position inquiry", Op::inquire, R::none, 0, {},
     "y0 50 0Y 0Y 0Y 0Y 0Z 0Z 0Z 0Z FF", {{{'Y', R::panPosition}, {'Z', R::tiltPosition}}}},
};

#undef STEPS
#undef DIRECT
#undef INQUIRY

} // namespace

// Looks up the name, limits and reset value of a register in constant time, by its enumerator
// number. The reference points into a static table, so callers may keep it for as long as the
// program runs.
const RegisterInfo &registerInfo(Register reg) noexcept {
    const auto index = static_cast<std::size_t>(reg);
    // A number outside the table falls back to entry 0, the one for R::none with an empty name and
    // a range of 0..0. Callers therefore get a valid reference for any input and need no error
    // path.
    return registers[index < std::size(registers) ? index : 0];
}

// Tells whether a register may hold a value: first the limits, both inclusive, then the mask where
// there is one. AE mode runs from 0 to D with mask 0x2C09, so A passes (bit 10 is set), 5 lies
// within the limits but fails on its clear bit, and E fails at the limits. Decoding uses this for
// setField rows, so a change to the register table also changes which frames are accepted.
bool registerAllows(const RegisterInfo &info, std::uint32_t value) noexcept {
    if (value < info.low || value > info.high) {
        return false;
    }
    // The test for value < 32 must come before the shift, since shifting a 32-bit word by 32 or
    // more is undefined. It also means that a register with a mask can never accept a value above
    // 31, whatever its upper limit says.
    return info.only == 0 || (value < 32 && ((info.only >> value) & 1u) != 0);
}

// The span covers the static table itself, not a copy, so row addresses stay the same for the
// whole run. Decoded results hold pointers to these rows, and compiled turns a row's address back
// into its index.
std::span<const Row> catalogue() noexcept { return rows; }

// Searches the table from the top for an exact, case-sensitive name. The result points into the
// static table and needs no freeing. Callers must test for nullptr, which is the answer for an
// unknown or empty name.
const Row *findRow(std::string_view name) noexcept {
    for (const Row &row : rows) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

// Derives the kind of reply from the operation alone, so a row doesn't have to state it and rows
// with the same Op can't differ. Inquiries are answered with data, whereas the two broadcast
// operations share one shape, the echo.
ReplyShape replyShape(const Row &row) noexcept {
    switch (row.op) {
    case Op::inquire: return ReplyShape::answer;
    case Op::interfaceClear: return ReplyShape::completionOnly;
    case Op::cancel: return ReplyShape::cancelReply;
    case Op::addressSet:
    case Op::interfaceClearAll: return ReplyShape::broadcastEcho;
    // Takes in the settings, drives, presets and the other operations without a case above. A
    // newly added Op lands here without a compiler warning, so give it its own case if its reply
    // isn't an acknowledgement followed by a completion.
    default: return ReplyShape::ackCompletion;
    }
}

} // namespace visca
