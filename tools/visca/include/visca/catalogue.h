// The VISCA messages a controller sends and a camera answers, as one table:
// each row names a message, gives its bytes as a pattern with parameter
// fields, the fields' ranges, what a camera does with it and, for an
// inquiry, the shape of the answer. camsim decodes and carries out messages
// by it, ptzhost names frames and asks inquiries by it. A new command is a
// new row.
//
// Patterns are written as the protocol's documents write them, one token a
// byte:
//   81, 04, FF  a literal byte
//   8x          a controller's header to one camera, 81..87
//   y0          a camera's reply header, 90..F0
//   0p, 2p      a fixed high nibble; the low nibble is a digit of field p
//   VV          a whole byte of field V
// A field written in several tokens takes them high digits first, so
// "0p 0p 0p 0p" is one 16-bit field p and "00 00 0p 0p" an 8-bit one.
#ifndef VISCA_CATALOGUE_H
#define VISCA_CATALOGUE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "visca/frame.h"
#include "visca/message.h"

namespace visca {

// The camera state that commands set and inquiries read. camsim keeps one
// value per register; ranges and reset values are in registerInfo().
enum class Register : std::uint8_t {
    none,
    power,                 // 02 on, 03 standby
    digitalZoom,           // 02 on, 03 off
    zoomPosition,          // 0000 wide .. 4000 tele
    focusMode,             // 02 auto, 03 manual
    focusPosition,         // 1000 far .. C000 near
    focusNearLimit,
    afSensitivity,         // 02 normal, 03 low
    whiteBalance,          // 0 auto .. 5 manual
    redGain,
    blueGain,
    aeMode,                // 0, 3, A, B, D
    slowShutter,           // 02 auto, 03 manual
    shutter,
    iris,
    gain,
    bright,
    exposureCompensation,  // 02 on, 03 off
    exposureCompensationLevel,
    backlight,             // 02 on, 03 off
    aperture,
    pictureEffect,         // 0 off, 2 negative, 4 black and white
    mirror,                // 02 on, 03 off
    freeze,                // 02 on, 03 off
    wideMode,              // 0 off, 1 cinema, 2 full
    irCutFilter,           // 02 removed, 03 in
    memory,                // the memory last recalled
    keylock,               // 00 off, 02 on
    cameraId,
    datascreen,            // 02 on, 03 off
    videoSystem,
    panTiltStatus,         // bits: see camsim's README
    panMaxSpeed,
    tiltMaxSpeed,
    panPosition,           // signed 16-bit, hundredths of a degree
    tiltPosition,          // signed 16-bit, hundredths of a degree
    vendor,
    model,
    romVersion,
    sockets,
    count
};

struct RegisterInfo {
    Register reg;
    std::string_view name;    // "zoom position", as answers are described
    std::uint16_t low;        // range that set and step keep to
    std::uint16_t high;
    std::uint16_t reset;      // the value at start and after a reset command
    std::uint32_t only;       // bit v set: value v allowed (0: every value in range)
};
const RegisterInfo &registerInfo(Register reg) noexcept;
bool registerAllows(const RegisterInfo &info, std::uint32_t value) noexcept;

// What a camera does with a message. Rows with the generic operations
// (set, setField, toggle, step*) act on the row's register alone; the
// others are carried out by the camera's own code.
enum class Op : std::uint8_t {
    inquire,          // answered at once from the registers in `answer`
    set,              // register = row value
    setField,         // register = field p
    toggle,           // register 02 <-> 03
    stepUp,           // register + 1, within its range
    stepDown,         // register - 1, within its range
    stepReset,        // register = its reset value
    noEffect,         // accepted and completed, no state changes
    power,            // p: 2 on, 3 standby
    panTiltDrive,     // V W speeds, p q directions
    absolutePosition, // V W speeds, Y Z positions
    relativePosition, // V W speeds, Y Z offsets
    home,
    panTiltReset,     // calibrate, ends at home
    limitSet,         // W corner, Y Z position
    limitClear,       // W corner
    zoomDrive,        // row value: 0 stop, 1 tele, 2 wide; field p speed, none standard
    focusDrive,       // row value: 0 stop, 1 far, 2 near; field p speed, none standard
    zoomDirect,       // p zoom position
    focusDirect,      // p focus position
    zoomFocusDirect,  // p zoom, q focus position
    onePushFocus,
    focusInfinity,
    memoryReset,      // p memory number
    memorySet,
    memoryRecall,
    interfaceClear,   // to one camera
    cancel,           // z socket
    addressSet,       // broadcast: p first address
    interfaceClearAll // broadcast
};

// How a camera answers a row's message.
enum class ReplyShape : std::uint8_t {
    ackCompletion,    // ACK z0 4y FF, then completion z0 5y FF
    answer,           // inquiry answer y0 50 ... FF, shaped by `answer`
    completionOnly,   // z0 50 FF at once (IF_Clear to one camera)
    cancelReply,      // z0 6y 04 FF, or z0 6y 05 FF for an empty socket
    broadcastEcho,    // the chain passes the message on (88 ...)
};

// A field's range. `only` bit v set: value v allowed (0: every value).
struct Range {
    char field = 0;
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    std::uint32_t only = 0;
};

// A field of an inquiry's answer and the register that fills it.
struct Binding {
    char field = 0;
    Register reg = Register::none;
};

struct Fields;

struct Row {
    std::string_view name;     // unique, lower case with hyphens: "zoom-direct"
    std::string_view pattern;  // "8x 01 04 47 0p 0p 0p 0p FF"
    std::string_view meaning;  // "zoom direct: {p:X4}"; see describe()
    Op op;
    Register reg = Register::none;   // the register a generic operation acts on
    std::uint16_t value = 0;         // Op::set's value; a drive's direction
    std::array<Range, 2> ranges{};   // fields' ranges; a setField row also keeps to its register's
    std::string_view answer{};       // inquiries: "y0 50 0p 0p 0p 0p FF"
    std::array<Binding, 4> answers{};
    bool (*check)(const Fields &) = nullptr; // a rule across fields, for the few rows that need one
};

// The values of a pattern's fields, by letter.
struct Fields {
    std::array<char, 8> letters{};
    std::array<std::uint32_t, 8> values{};
    std::uint8_t count = 0;

    bool has(char letter) const noexcept;
    std::uint32_t get(char letter) const noexcept; // 0 when absent
    void set(char letter, std::uint32_t value) noexcept;
};

// The fields of a pattern with the bits each takes, in the order they
// first appear: "0p 0p 0p 0p" gives p with 16 bits.
struct FieldWidth {
    char field = 0;
    unsigned bits = 0;
};
struct PatternFields {
    std::array<FieldWidth, 8> items{};
    std::size_t count = 0;
    bool valid = true; // false when a token is not one of the forms above
};
PatternFields patternFields(std::string_view pattern) noexcept;

std::span<const Row> catalogue() noexcept;
const Row *findRow(std::string_view name) noexcept;
constexpr bool isInquiry(const Row &row) noexcept { return row.op == Op::inquire; }
constexpr bool isBroadcast(const Row &row) noexcept {
    return row.op == Op::addressSet || row.op == Op::interfaceClearAll;
}
ReplyShape replyShape(const Row &row) noexcept;

struct Decoded {
    FrameFault fault = FrameFault::none;
    std::uint8_t address = 0;   // from the header when it is readable (1..7, 8 broadcast), else 0
    const Row *row = nullptr;   // set when fault is none; for wrongLength and
                                // badParameter the row that was nearest
    Fields fields;              // valid when fault is none
};

// A controller's message, checked as a camera checks it: its shape, then
// the rows: a row whose leading bytes match but whose length differs is
// wrongLength, one whose length matches but a byte does not, badParameter.
Decoded decode(std::span<const std::uint8_t> frame) noexcept;

// A message to every camera (88 ...) other than Address Set and IF_Clear,
// read as the same message to one camera: its row and fields, with address
// 8. Nothing when the message is no such command or inquiry.
std::optional<Decoded> decodeBroadcastCommand(std::span<const std::uint8_t> frame) noexcept;

// True when a camera answers the refusal: the header names one camera and
// the message has ended.
constexpr bool faultIsAnswered(const Decoded &d) noexcept {
    return d.fault != FrameFault::none && d.fault != FrameFault::badHeader &&
           d.fault != FrameFault::noTerminator && d.address >= 1 && d.address <= highestAddress;
}

// The row's meaning with its fields filled in, or for a refused frame
// "not accepted: ...". Placeholders: {p} decimal, {p:X} two hex digits,
// {p:X4} four, {p:s} signed 16-bit decimal, {p=1 left,2 right} the name of
// the value (the value in decimal when it has none).
std::string describe(const Decoded &decoded);

// The name the row's meaning gives a value of field ("right" for field p
// at 2 in pan-tilt-drive), or the value in decimal when it gives none.
std::string valueName(const Row &row, char field, std::uint32_t value);
// The word of the row's meaning that says what it does: the first after
// the colon ("tele" for zoom-tele-variable, "auto" for focus-auto), or the
// last before it when a value follows the colon ("store" for memory-set).
std::string_view actionWord(const Row &row) noexcept;

// The message of a row for a camera address (8 for a broadcast row), with
// its fields; nothing when a field does not fit its tokens.
std::optional<Message> encode(const Row &row, std::uint8_t address, const Fields &fields = {}) noexcept;

// An inquiry's answer from camera address 1..7 with its fields.
Message encodeAnswer(const Row &row, std::uint8_t address, const Fields &fields) noexcept;
// The fields of an answer to the row's inquiry; nothing unless the reply
// has the answer's exact shape.
std::optional<Fields> decodeAnswer(const Row &row, std::span<const std::uint8_t> reply) noexcept;
// "zoom position 2000" ..., the answer's fields by their registers' names;
// pan and tilt positions in degrees ("pan position -0.50 degrees").
std::string describeAnswer(const Row &row, const Fields &fields);
// A field's value as the register means it: pan and tilt positions are
// signed 16-bit, the others as they stand.
std::int64_t registerValue(Register reg, std::uint32_t raw) noexcept;

} // namespace visca

#endif
