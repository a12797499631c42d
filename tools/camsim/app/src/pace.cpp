#include "camsim_app/pace.h"

namespace camsim::app {
namespace {

using visca::Op;

struct Spread {
    std::uint32_t lowMs;
    std::uint32_t highMs;
};

Spread spreadOf(const visca::Decoded &d) noexcept {
    if (d.fault != visca::FrameFault::none || d.row == nullptr) {
        return {34, 34}; // an error comes as soon as a stop's ACK
    }
    const visca::Row &row = *d.row;
    const bool panTiltMessage = row.pattern.size() > 7 && row.pattern.substr(6, 2) == "06";
    switch (row.op) {
    case Op::inquire: return panTiltMessage ? Spread{88, Pace::slowestMs} : Spread{37, 37};
    case Op::panTiltDrive:
        // The stop of both axes, 8x 01 06 01 VV WW 03 03 FF, is a stop.
        return d.fields.get('p') == 3 && d.fields.get('q') == 3 ? Spread{34, 34} : Spread{48, 56};
    case Op::zoomDrive: return row.value == 0 ? Spread{51, 51} : Spread{48, 56};
    case Op::focusDrive: return row.value == 0 ? Spread{34, 34} : Spread{48, 56};
    case Op::memoryRecall: return {77, 77};
    default: return {34, 56};
    }
}

} // namespace

std::uint32_t Pace::firstAnswerMs(const visca::Decoded &decoded) noexcept {
    if (!measured_) {
        return 0;
    }
    const Spread s = spreadOf(decoded);
    return s.lowMs + chance_.upTo(s.highMs - s.lowMs);
}

} // namespace camsim::app
