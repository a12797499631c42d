// What the platform's handlers share with the registry.
#ifndef PTZHOST_CLI_STOP_SIGNALS_INTERNAL_H
#define PTZHOST_CLI_STOP_SIGNALS_INTERNAL_H

namespace ptzhost {

inline constexpr int mostForcedExitEntries = 4;

struct ForcedExitEntry {
    void (*volatile restore)(void *) noexcept = nullptr; // nullptr: free
    void *volatile context = nullptr;
};

extern ForcedExitEntry forcedExit[mostForcedExitEntries];

// Runs every registered restore, the last registered first.
void runForcedExitRestores() noexcept;

} // namespace ptzhost

#endif
