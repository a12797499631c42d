/*
 * Holds the current value of each register and applies catalogue rows to it. apply picks the
 * change by the row's op, and set is the gate that every later change passes through.
 */
#include "camsim/register_store.h"

namespace camsim {

using visca::Op;
using visca::Register;

RegisterStore::RegisterStore() noexcept {
    for (std::size_t i = 0; i < values_.size(); ++i) {
        values_[i] = visca::registerInfo(static_cast<Register>(i)).reset;
    }
}

std::uint16_t RegisterStore::get(Register reg) const noexcept {
    const auto index = static_cast<std::size_t>(reg);
    return index < values_.size() ? values_[index] : 0;
}

void RegisterStore::set(Register reg, std::uint32_t value) noexcept {
    const auto index = static_cast<std::size_t>(reg);
    // A value that is not allowed is dropped without notice and the old one stays.
    if (index < values_.size() && reg != Register::none &&
        visca::registerAllows(visca::registerInfo(reg), value)) {
        values_[index] = static_cast<std::uint16_t>(value);
    }
}

// To the next allowed value that way; at the end of the range it stays.
void RegisterStore::step(Register reg, int direction) noexcept {
    const visca::RegisterInfo &info = visca::registerInfo(reg);
    std::uint32_t value = get(reg);
    // Tries one value at a time. If only 2 and 5 are allowed, a step up from 2 tests 3 and 4
    // before it stores 5.
    while (direction > 0 ? value < info.high : value > info.low) {
        value = direction > 0 ? value + 1 : value - 1;
        if (visca::registerAllows(info, value)) {
            set(reg, value);
            return;
        }
    }
}

bool RegisterStore::apply(const visca::Row &row, const visca::Fields &fields) noexcept {
    switch (row.op) {
    case Op::set: set(row.reg, row.value); return true;
    case Op::setField: set(row.reg, fields.get('p')); return true;
    // Any value other than 02 becomes 02, not just 03.
    case Op::toggle: set(row.reg, get(row.reg) == 0x02 ? 0x03 : 0x02); return true;
    case Op::stepUp: step(row.reg, 1); return true;
    case Op::stepDown: step(row.reg, -1); return true;
    case Op::stepReset: set(row.reg, visca::registerInfo(row.reg).reset); return true;
    case Op::noEffect: return true;
    // False means the op is not handled here; true does not promise that a value changed.
    default: return false;
    }
}

} // namespace camsim
