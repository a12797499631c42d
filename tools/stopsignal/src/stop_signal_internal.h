// What the platform's handlers share with the registry of forced-exit restores.
#ifndef STOPSIGNAL_STOP_SIGNAL_INTERNAL_H
#define STOPSIGNAL_STOP_SIGNAL_INTERNAL_H

namespace stopsignal {

inline constexpr int mostForcedExitEntries = 4;

struct ForcedExitEntry {
    void (*volatile restore)(void *) noexcept = nullptr; // nullptr: free
    void *volatile context = nullptr;
};

extern ForcedExitEntry forcedExit[mostForcedExitEntries];

// Runs every registered restore, the last registered first.
void runForcedExitRestores() noexcept;

} // namespace stopsignal

#endif
