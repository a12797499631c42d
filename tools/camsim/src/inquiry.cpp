#include "camsim/inquiry.h"

#include <array>

#include "visca/reply.h"

namespace camsim {
namespace {

void putNibbles(std::uint16_t value, std::uint8_t *out) noexcept {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>((value >> (12 - 4 * i)) & 0x0F);
    }
}

// Reads four nibbles; nothing if a byte has its high nibble set.
std::optional<std::uint16_t> readNibbles(std::span<const std::uint8_t> in) noexcept {
    unsigned value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (in[i] > 0x0F) {
            return std::nullopt;
        }
        value = (value << 4) | in[i];
    }
    return static_cast<std::uint16_t>(value);
}

// The data bytes of an inquiry answer y0 50 ... FF of the given data length.
std::optional<std::span<const std::uint8_t>> answerData(std::span<const std::uint8_t> reply,
                                                        std::size_t dataBytes) noexcept {
    if (reply.size() != dataBytes + 3 || reply[1] != 0x50 || reply.back() != terminator ||
        (reply[0] & 0x8F) != 0x80 || reply[0] < 0x90) {
        return std::nullopt;
    }
    return reply.subspan(2, dataBytes);
}

} // namespace

Message versionAnswer(std::uint8_t address, const VersionInfo &v) noexcept {
    const std::array<std::uint8_t, 7> data = {
        static_cast<std::uint8_t>(v.vendor >> 8), static_cast<std::uint8_t>(v.vendor & 0xFF),
        static_cast<std::uint8_t>(v.model >> 8),  static_cast<std::uint8_t>(v.model & 0xFF),
        static_cast<std::uint8_t>(v.rom >> 8),    static_cast<std::uint8_t>(v.rom & 0xFF),
        v.sockets};
    return visca::inquiryAnswer(address, data);
}

Message panTiltAnswer(std::uint8_t address, PanTiltPosition position) noexcept {
    std::array<std::uint8_t, 8> data{};
    putNibbles(static_cast<std::uint16_t>(position.pan), data.data());
    putNibbles(static_cast<std::uint16_t>(position.tilt), data.data() + 4);
    return visca::inquiryAnswer(address, data);
}

Message lensPositionAnswer(std::uint8_t address, std::uint16_t position) noexcept {
    std::array<std::uint8_t, 4> data{};
    putNibbles(position, data.data());
    return visca::inquiryAnswer(address, data);
}

Message focusModeAnswer(std::uint8_t address, FocusMode mode) noexcept {
    const std::array<std::uint8_t, 1> data = {mode == FocusMode::automatic ? std::uint8_t{0x02}
                                                                           : std::uint8_t{0x03}};
    return visca::inquiryAnswer(address, data);
}

std::optional<VersionInfo> readVersion(std::span<const std::uint8_t> reply) noexcept {
    const auto d = answerData(reply, 7);
    if (!d) {
        return std::nullopt;
    }
    const auto word = [&](std::size_t i) {
        return static_cast<std::uint16_t>(((*d)[i] << 8) | (*d)[i + 1]);
    };
    return VersionInfo{word(0), word(2), word(4), (*d)[6]};
}

std::optional<PanTiltPosition> readPanTilt(std::span<const std::uint8_t> reply) noexcept {
    const auto d = answerData(reply, 8);
    if (!d) {
        return std::nullopt;
    }
    const auto pan = readNibbles(d->subspan(0, 4));
    const auto tilt = readNibbles(d->subspan(4, 4));
    if (!pan || !tilt) {
        return std::nullopt;
    }
    return PanTiltPosition{static_cast<std::int16_t>(*pan), static_cast<std::int16_t>(*tilt)};
}

std::optional<std::uint16_t> readLensPosition(std::span<const std::uint8_t> reply) noexcept {
    const auto d = answerData(reply, 4);
    return d ? readNibbles(*d) : std::nullopt;
}

std::optional<FocusMode> readFocusMode(std::span<const std::uint8_t> reply) noexcept {
    const auto d = answerData(reply, 1);
    if (!d || ((*d)[0] != 0x02 && (*d)[0] != 0x03)) {
        return std::nullopt;
    }
    return (*d)[0] == 0x02 ? FocusMode::automatic : FocusMode::manual;
}

} // namespace camsim
