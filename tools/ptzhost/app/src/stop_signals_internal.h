// What the platform's handlers share with the registry.
#ifndef PTZHOST_APP_STOP_SIGNALS_INTERNAL_H
#define PTZHOST_APP_STOP_SIGNALS_INTERNAL_H

namespace ptzhost {

inline constexpr int mostForcedExitEntries = 4;

struct ForcedExitEntry {
    void (*volatile restore)(void *) noexcept = nullptr; // nullptr: free
    void *volatile context = nullptr;
};

extern ForcedExitEntry forcedExit[mostForcedExitEntries];

// What a third request writes on standard error as the process ends.
inline constexpr const char *forcedExitNote =
    "ptzhost: third stop request: exiting at once; the camera may still be moving\n";

// Runs every registered restore, the last registered first.
void runForcedExitRestores() noexcept;

} // namespace ptzhost

#endif
