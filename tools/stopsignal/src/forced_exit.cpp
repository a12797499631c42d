// The registry of what a forced exit puts back, the same on every platform.
#include "stopsignal/stop_signal.h"

#include "stop_signal_internal.h"

namespace stopsignal {

ForcedExitEntry forcedExit[mostForcedExitEntries];

void onForcedExit(void (*restore)(void *) noexcept, void *context) noexcept {
    for (ForcedExitEntry &entry : forcedExit) {
        if (entry.restore == nullptr) {
            entry.context = context;
            entry.restore = restore; // set last: the handler checks it
            return;
        }
    }
}

void dropForcedExit(void *context) noexcept {
    for (ForcedExitEntry &entry : forcedExit) {
        if (entry.context == context) {
            entry.restore = nullptr;
            entry.context = nullptr;
        }
    }
}

void runForcedExitRestores() noexcept {
    for (int i = mostForcedExitEntries - 1; i >= 0; --i) {
        void (*restore)(void *) noexcept = forcedExit[i].restore;
        if (restore != nullptr) {
            restore(forcedExit[i].context);
        }
    }
}

} // namespace stopsignal
