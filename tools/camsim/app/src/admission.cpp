#include "camsim_app/admission.h"

namespace camsim::app {

Admission admit(std::span<const std::uint64_t> lastHeardMs, std::uint64_t nowMs) noexcept {
    Admission a;
    if (lastHeardMs.size() < mostControllers) {
        return a;
    }
    for (std::size_t i = 0; i < lastHeardMs.size(); ++i) {
        // A moment after now (another clock's reading) counts as just heard.
        const std::uint64_t silent = nowMs > lastHeardMs[i] ? nowMs - lastHeardMs[i] : 0;
        if (i == 0 || silent > a.silentMs) {
            a.replaced = i;
            a.silentMs = silent;
        }
    }
    a.verdict = a.silentMs > replaceableAfterMs ? Verdict::replace : Verdict::refuse;
    return a;
}

} // namespace camsim::app
