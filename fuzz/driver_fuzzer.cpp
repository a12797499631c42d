// Drives two instances through the public interface with a call sequence
// decoded from the input, and checks every frame that reaches the write
// callback. Any broken invariant prints the frame in hex and aborts.
//
// Input layout (missing bytes read as zero):
//   two parameter-text recipes, one per instance: kind byte, 4-byte little-endian
//   value, wrap byte (see makeParameterText);
//   then operations, one byte each followed by its arguments. Bit 7 picks
//   the instance, the low 3 bits the operation:
//     0  kovax_movePtz with three 32-bit values
//     1  kovax_movePtz with three 16-bit values, sign-extended
//     2  kovax_execute with a listed code (byte) and a 32-bit value
//     3  kovax_execute with a listed code (byte) and a 16-bit value
//     4  kovax_execute with a 32-bit code and a 32-bit value
//     5  one timer tick
//     6  1 to 64 timer ticks (byte), enough for the 50-tick focus timeout
//     7  release the instance and create it again from a new text recipe
#include <array>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kovax.h"

namespace {

// The frame kinds, in the order in which pending frames leave.
enum Kind : int {
    kindFocusMode,
    kindPanTilt,
    kindZoom,
    kindFocusDrive,
    kindIris,
    kindPresetStore,
    kindPresetRecall,
    kindCount,
};

// What the harness knows of a kind queued and not sent yet. Focus-mode
// frames are also queued by the driver's own automation, so for that kind
// only frames the harness asked for are recorded.
struct Expected {
    bool pending = false;
    int byteA = -1; // expected byte at a kind-specific position, -1 for any
    int byteB = -1;
};

struct Camera {
    DriverInstance *instance = nullptr;
    std::uint8_t header = 0;      // first byte of every frame for this address
    bool inTick = false;          // inside kovax_execute with the tick code
    int callsThisTick = 0;
    std::int32_t lastPan = 0;     // last movement values, to know when a frame is due
    std::int32_t lastTilt = 0;
    std::int32_t lastZoom = 0;
    std::array<Expected, kindCount> expected{};
};

std::array<Camera, 2> cameras;

class InputReader {
public:
    InputReader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    bool done() const { return position_ >= size_; }

    std::uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }

    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (unsigned shift = 0; shift < 32; shift += 8) {
            v |= static_cast<std::uint32_t>(byte()) << shift;
        }
        return v;
    }

    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }

    std::int32_t i16() {
        const std::uint8_t low = byte();
        const std::uint8_t high = byte();
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

[[noreturn]] void fail(const char *what, const std::uint8_t *bytes, std::uint32_t count) {
    std::fprintf(stderr, "driver_fuzzer: %s; frame (%" PRIu32 " bytes):", what, count);
    // Never read past the 9 bytes of the longest frame, whatever the count.
    const std::uint32_t shown = bytes == nullptr ? 0 : (count < 9 ? count : 9);
    for (std::uint32_t i = 0; i < shown; ++i) {
        std::fprintf(stderr, " %02X", static_cast<unsigned>(bytes[i]));
    }
    std::fputc('\n', stderr);
    std::abort();
}

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "driver_fuzzer: %s\n", what);
    std::abort();
}

// Pan codes rise by 14 from 0x28 to 0xEC, then 0xFE; tilt codes by 8 from
// 0x28 to 0x98, then 0x9D.
bool isPanSpeedCode(unsigned v) {
    return v == 0xFE || (v >= 0x28 && v <= 0xEC && (v - 0x28) % 14 == 0);
}

bool isTiltSpeedCode(unsigned v) {
    return v == 0x9D || (v >= 0x28 && v <= 0x98 && (v - 0x28) % 8 == 0);
}

// Zoom and focus drive bytes: 00 stops, 2s and 3s are the two directions
// at speed s from 0 to 6.
bool isDriveByte(unsigned v) {
    const unsigned speed = v & 0x0Fu;
    return v == 0 || (((v & 0xF0u) == 0x20 || (v & 0xF0u) == 0x30) && speed <= 6);
}

bool isDirection(unsigned v) {
    return v >= 1 && v <= 3;
}

// Classifies a frame whose header and terminator are already checked;
// returns kindCount when it is none of the seven kinds.
Kind classify(const std::uint8_t *b, std::uint32_t count) {
    if (b[1] != 0x01) {
        return kindCount;
    }
    if (count == 9) {
        const bool panStop = b[6] == 3;
        const bool tiltStop = b[7] == 3;
        const bool ok = b[2] == 0x06 && b[3] == 0x01 && isPanSpeedCode(b[4]) &&
                        isTiltSpeedCode(b[5]) && isDirection(b[6]) && isDirection(b[7]) &&
                        (!panStop || b[4] == 0x28) && (!tiltStop || b[5] == 0x28);
        return ok ? kindPanTilt : kindCount;
    }
    if (b[2] != 0x04) {
        return kindCount;
    }
    if (count == 7) {
        if (b[3] != 0x3F || b[5] < 1 || b[5] > 6) {
            return kindCount;
        }
        return b[4] == 0x01 ? kindPresetStore : b[4] == 0x02 ? kindPresetRecall : kindCount;
    }
    switch (b[3]) { // count is 6
    case 0x07:
        return isDriveByte(b[4]) ? kindZoom : kindCount;
    case 0x08:
        return isDriveByte(b[4]) ? kindFocusDrive : kindCount;
    case 0x38:
        return b[4] == 0x02 || b[4] == 0x03 ? kindFocusMode : kindCount;
    case 0x0B:
        return b[4] == 0x00 || b[4] == 0x02 || b[4] == 0x03 ? kindIris : kindCount;
    default:
        return kindCount;
    }
}

// Positions of the bytes that Expected::byteA and byteB describe.
struct ExpectedPositions {
    std::uint32_t a;
    std::uint32_t b;
};
constexpr std::array<ExpectedPositions, kindCount> expectedPositions{{
    {4, 4}, // focus mode: FM
    {6, 7}, // pan/tilt: PD, TD
    {4, 4}, // zoom
    {4, 4}, // focus drive
    {4, 4}, // iris: IR
    {5, 5}, // preset store: PN
    {5, 5}, // preset recall: PN
}};

int KOVAX_CALL writeFrame(std::uintptr_t hostValue, const std::uint8_t *bytes,
                          std::uint32_t count) {
    Camera *camera = nullptr;
    for (Camera &c : cameras) {
        if (hostValue == reinterpret_cast<std::uintptr_t>(&c)) {
            camera = &c;
        }
    }
    if (camera == nullptr) {
        fail("callback with an unknown hostValue", bytes, count);
    }
    if (!camera->inTick) {
        fail("callback outside a timer tick of its instance", bytes, count);
    }
    if (++camera->callsThisTick > 1) {
        fail("more than one callback in one tick", bytes, count);
    }
    if (bytes == nullptr) {
        fail("null frame");
    }
    if (count != 6 && count != 7 && count != 9) {
        fail("frame length is not 6, 7 or 9", bytes, count);
    }
    if (bytes[0] != camera->header) {
        fail("header byte does not match the address", bytes, count);
    }
    if (bytes[count - 1] != 0xFF) {
        fail("frame does not end in FF", bytes, count);
    }
    const Kind kind = classify(bytes, count);
    if (kind == kindCount) {
        fail("frame is none of the seven kinds", bytes, count);
    }

    // A pending frame of a higher priority must have left first, and every
    // kind but focus mode leaves only after something queued it.
    for (int k = 0; k < kind; ++k) {
        if (camera->expected[static_cast<std::size_t>(k)].pending) {
            fail("frame sent ahead of a pending frame of higher priority", bytes, count);
        }
    }
    Expected &e = camera->expected[static_cast<std::size_t>(kind)];
    if (kind != kindFocusMode && !e.pending) {
        fail("frame sent that nothing queued (or sent twice)", bytes, count);
    }
    const ExpectedPositions &at = expectedPositions[static_cast<std::size_t>(kind)];
    if (e.pending && ((e.byteA >= 0 && bytes[at.a] != e.byteA) ||
                      (e.byteB >= 0 && bytes[at.b] != e.byteB))) {
        fail("frame is not the one last queued for its kind", bytes, count);
    }
    e = Expected{};
    return 0;
}

void expect(Camera &camera, Kind kind, int byteA = -1, int byteB = -1) {
    camera.expected[static_cast<std::size_t>(kind)] = Expected{true, byteA, byteB};
}

int signByte(std::int32_t v, int positive, int negative, int zero) {
    return v > 0 ? positive : v < 0 ? negative : zero;
}

void check(bool ok, const char *what) {
    if (!ok) {
        fail(what);
    }
}

// Parameter texts with a known address. Returns the text (or null) and sets
// address to the address an instance created from it must use.
const char *makeParameterText(InputReader &in, std::array<char, 256> &text,
                              std::uint32_t &address) {
    const std::uint8_t kind = in.byte();
    const std::uint32_t value = in.u32();
    const std::uint8_t wraps = in.byte();
    address = 1;
    switch (kind % 6) {
    case 0:
        return nullptr;
    case 1:
        std::snprintf(text.data(), text.size(), "<caps><presetRange>1-6</presetRange></caps>");
        return text.data();
    case 2:
        std::snprintf(text.data(), text.size(), "<parameter name='address'>%" PRId32 "</parameter>",
                      static_cast<std::int32_t>(value));
        address = value;
        return text.data();
    case 3: {
        // The decimal runs past 32 bits by wraps times 2^32.
        const std::uint64_t decimal = (std::uint64_t{wraps} << 32) | value;
        std::snprintf(text.data(), text.size(),
                      "<config><parameter name=\"speed\">7</parameter>\n"
                      "  <parameter name = 'address' >%" PRIu64 "</parameter></config>",
                      decimal);
        address = value;
        return text.data();
    }
    case 4:
        std::snprintf(text.data(), text.size(), "<parameter name='Address'>%" PRIu32 "</parameter>",
                      value);
        return text.data();
    default:
        std::snprintf(text.data(), text.size(),
                      "<parameter name='address'>5</parameter>"
                      "<parameter name='address'>-%" PRIu32 "</parameter>",
                      value);
        address = 0u - value;
        return text.data();
    }
}

void createInstance(Camera &camera, InputReader &in) {
    std::array<char, 256> text{};
    std::uint32_t address = 0;
    const char *parameterText = makeParameterText(in, text, address);
    camera = Camera{};
    camera.header = static_cast<std::uint8_t>(0x80u | ((address + 1u) & 0xFFu));
    camera.instance = kovax_init(reinterpret_cast<std::uintptr_t>(&camera), 0, parameterText,
                                 writeFrame, 0);
    check(camera.instance != nullptr, "kovax_init returned null");
}

void movePtz(Camera &camera, std::int32_t pan, std::int32_t tilt, std::int32_t zoom) {
    check(kovax_movePtz(camera.instance, pan, tilt, zoom) == resultOk,
          "kovax_movePtz did not return 0");
    // Movement may switch a pending focus-mode frame to auto focus.
    camera.expected[kindFocusMode].byteA = -1;
    if ((camera.lastPan | pan | camera.lastTilt | tilt) != 0) {
        // Positive pan is right (02), positive tilt is up (01).
        expect(camera, kindPanTilt, signByte(pan, 2, 1, 3), signByte(tilt, 1, 2, 3));
    }
    if ((camera.lastZoom | zoom) != 0) {
        expect(camera, kindZoom);
    }
    camera.lastPan = pan;
    camera.lastTilt = tilt;
    camera.lastZoom = zoom;
}

std::int32_t expectedResult(std::int32_t code, std::int32_t value) {
    switch (code) {
    case execFocusDrive:
    case execIrisDrive:
    case execFocusManual:
    case execFocusAuto:
    case execNoAction:
    case execTimerTick:
        return resultOk;
    case execPresetRecall:
    case execPresetStore:
        return value >= 1 && value <= 6 ? resultOk : resultBadPreset;
    default:
        return resultUnknownCode;
    }
}

void execute(Camera &camera, std::int32_t code, std::int32_t value) {
    const bool tick = code == execTimerTick;
    bool mustSend = false;
    for (const Expected &e : camera.expected) {
        mustSend = mustSend || e.pending;
    }
    camera.inTick = tick;
    camera.callsThisTick = 0;
    const std::int32_t result = kovax_execute(camera.instance, code, value);
    camera.inTick = false;
    if (result != expectedResult(code, value)) {
        std::fprintf(stderr, "driver_fuzzer: kovax_execute(code %" PRId32 ", value %" PRId32
                             ") returned %" PRId32 "\n",
                     code, value, result);
        std::abort();
    }
    if (tick) {
        check(!mustSend || camera.callsThisTick == 1, "tick sent nothing with a frame pending");
        return;
    }
    const bool preset = result == resultOk && (code == execPresetStore || code == execPresetRecall);
    switch (code) {
    case execFocusDrive:
        expect(camera, kindFocusDrive);
        break;
    case execIrisDrive:
        expect(camera, kindIris, signByte(value, 2, 3, 0));
        break;
    case execFocusManual:
        expect(camera, kindFocusMode, 0x03);
        break;
    case execFocusAuto:
        expect(camera, kindFocusMode, 0x02);
        break;
    default:
        if (preset) {
            expect(camera, code == execPresetStore ? kindPresetStore : kindPresetRecall, value);
        }
        break;
    }
}

constexpr std::array<std::int32_t, 8> listedCodes{
    execFocusDrive, execIrisDrive,   execFocusManual, execFocusAuto,
    execPresetRecall, execPresetStore, execNoAction,    execTimerTick,
};

std::int32_t listedCode(InputReader &in) {
    return listedCodes[static_cast<std::size_t>(in.byte()) % listedCodes.size()];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    InputReader in(data, size);
    for (Camera &camera : cameras) {
        createInstance(camera, in);
    }
    while (!in.done()) {
        const std::uint8_t op = in.byte();
        Camera &camera = cameras[static_cast<std::size_t>(op >> 7)];
        switch (op & 7) {
        case 0: {
            const std::int32_t pan = in.i32();
            const std::int32_t tilt = in.i32();
            movePtz(camera, pan, tilt, in.i32());
            break;
        }
        case 1: {
            const std::int32_t pan = in.i16();
            const std::int32_t tilt = in.i16();
            movePtz(camera, pan, tilt, in.i16());
            break;
        }
        case 2: {
            const std::int32_t code = listedCode(in);
            execute(camera, code, in.i32());
            break;
        }
        case 3: {
            const std::int32_t code = listedCode(in);
            execute(camera, code, in.i16());
            break;
        }
        case 4: {
            const std::int32_t code = in.i32();
            execute(camera, code, in.i32());
            break;
        }
        case 5:
            execute(camera, execTimerTick, 0);
            break;
        case 6:
            for (int n = in.byte() % 64 + 1; n > 0; --n) {
                execute(camera, execTimerTick, 0);
            }
            break;
        default:
            kovax_release(camera.instance);
            createInstance(camera, in);
            break;
        }
    }
    for (Camera &camera : cameras) {
        kovax_release(camera.instance);
        camera.instance = nullptr;
    }
    return 0;
}
