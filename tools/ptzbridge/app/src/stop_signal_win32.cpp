/*
 * Windows runs the console handler on a thread of its own, so the flag is set and read with
 * interlocked calls.
 */
#include "stop_signal.h"

#include <windows.h>

namespace ptzbridge::app {
namespace {

volatile LONG stopFlag = 0;

// TRUE keeps the default handler, which ends the process, from running.
BOOL WINAPI onConsoleEvent(DWORD) {
    InterlockedExchange(&stopFlag, 1);
    return TRUE;
}

} // namespace

void installStopHandler() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

bool stopRequested() { return InterlockedCompareExchange(&stopFlag, 0, 0) != 0; }

} // namespace ptzbridge::app
