/*
 * Reads camera replies to inquiries into typed values. Each reader names a catalogue row, answerOf
 * decodes the reply against it, and the fields are picked out by letter. A reply that cannot be
 * decoded gives an empty optional.
 */
#include "camsim/inquiry.h"

#include "visca/catalogue.h"

namespace camsim {
namespace {

std::optional<visca::Fields> answerOf(const char *row, std::span<const std::uint8_t> reply) noexcept {
    const visca::Row *r = visca::findRow(row);
    // An unknown row name gives the same empty result as a reply that decodeAnswer turns down.
    return r != nullptr ? visca::decodeAnswer(*r, reply) : std::nullopt;
}

std::uint16_t word(const visca::Fields &f, char field) noexcept {
    return static_cast<std::uint16_t>(f.get(field));
}

} // namespace

std::optional<VersionInfo> readVersion(std::span<const std::uint8_t> reply) noexcept {
    const auto f = answerOf("version", reply);
    if (!f) {
        return std::nullopt;
    }
    return VersionInfo{word(*f, 'V'), word(*f, 'M'), word(*f, 'R'),
                       static_cast<std::uint8_t>(f->get('S'))};
}

std::optional<PanTiltPosition> readPanTilt(std::span<const std::uint8_t> reply) noexcept {
    const auto f = answerOf("pan-tilt-position", reply);
    if (!f) {
        return std::nullopt;
    }
    // The 16-bit word is taken as two's complement, so 0xFF9C becomes -100.
    return PanTiltPosition{static_cast<std::int16_t>(word(*f, 'Y')),
                           static_cast<std::int16_t>(word(*f, 'Z'))};
}

std::optional<std::uint16_t> readLensPosition(std::span<const std::uint8_t> reply) noexcept {
    const auto f = answerOf("zoom-position", reply);
    return f ? std::optional<std::uint16_t>(word(*f, 'p')) : std::nullopt;
}

std::optional<FocusMode> readFocusMode(std::span<const std::uint8_t> reply) noexcept {
    const auto f = answerOf("focus-mode", reply);
    // Checked before focusModeOf, so only 02 and 03 are ever converted.
    if (!f || (f->get('p') != 0x02 && f->get('p') != 0x03)) {
        return std::nullopt;
    }
    return focusModeOf(f->get('p'));
}

} // namespace camsim
