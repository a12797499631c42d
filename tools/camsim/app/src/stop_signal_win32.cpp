#include "stop_signal.h"

#include <windows.h>

namespace camsim::app {
namespace {

volatile LONG stopFlag = 0;

BOOL WINAPI onConsoleEvent(DWORD) {
    InterlockedExchange(&stopFlag, 1);
    return TRUE;
}

} // namespace

void installStopHandler() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

bool stopRequested() { return InterlockedCompareExchange(&stopFlag, 0, 0) != 0; }

} // namespace camsim::app

namespace camsim::app {

// Windows has no SIGUSR1: the cards come at the end only.
bool cardsRequested() { return false; }

} // namespace camsim::app
