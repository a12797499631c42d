// Stop requests on Windows: the console's control events.
#include <windows.h>

#include "stop_signals.h"
#include "stop_signals_internal.h"

namespace ptzhost {
namespace {

constexpr int signalInterrupt = 2;  // Ctrl-C, as SIGINT
constexpr int signalBreak = 21;     // Ctrl-Break, as SIGBREAK
constexpr int signalHangUp = 1;     // the console goes away, as SIGHUP
// The system ends the process 5 s after a close event; leave before that.
constexpr DWORD longestCloseWaitMs = 4500;

volatile LONG firstSignal = 0;
volatile LONG requests = 0;
HANDLE finished = nullptr; // set when the main loop is done

int signalFor(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: return signalInterrupt;
    case CTRL_BREAK_EVENT: return signalBreak;
    default: return signalHangUp; // close, log-off, shut-down
    }
}

BOOL WINAPI onControl(DWORD event) {
    const int signal = signalFor(event);
    InterlockedCompareExchange(&firstSignal, signal, 0);
    if (InterlockedIncrement(&requests) >= 3) {
        runForcedExitRestores();
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), forcedExitNote, static_cast<DWORD>(lstrlenA(forcedExitNote)),
                  &written, nullptr);
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(128 + firstSignal));
        return TRUE;
    }
    if (signal == signalHangUp && finished != nullptr) {
        // The process ends when this returns: let the main loop stop the
        // camera and put the line back first.
        WaitForSingleObject(finished, longestCloseWaitMs);
    }
    return TRUE;
}

} // namespace

void installStopHandlers() {
    finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onControl, TRUE);
}

bool stopRequested() noexcept {
    return firstSignal != 0;
}

bool hurryRequested() noexcept {
    return requests >= 2;
}

int stopSignal() noexcept {
    return static_cast<int>(firstSignal);
}

void runFinished() noexcept {
    if (finished != nullptr) {
        SetEvent(finished);
    }
}

} // namespace ptzhost
