// One value per catalogue register, each starting at its reset value, and
// the generic operations of the catalogue's rows on them. A simple setting
// is a catalogue row and needs no code here.
#ifndef CAMSIM_REGISTER_STORE_H
#define CAMSIM_REGISTER_STORE_H

#include <array>
#include <cstdint>

#include "visca/catalogue.h"

namespace camsim {

class RegisterStore {
public:
    RegisterStore() noexcept;

    std::uint16_t get(visca::Register reg) const noexcept;
    // Out-of-range values are not stored.
    void set(visca::Register reg, std::uint32_t value) noexcept;

    // Carries out a row with a generic operation (set, setField, toggle,
    // stepUp, stepDown, stepReset, noEffect); false for any other row.
    bool apply(const visca::Row &row, const visca::Fields &fields) noexcept;

private:
    void step(visca::Register reg, int direction) noexcept;

    std::array<std::uint16_t, static_cast<std::size_t>(visca::Register::count)> values_{};
};

} // namespace camsim

#endif
