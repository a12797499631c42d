// Stop requests on Windows: the console's control events.
#include <windows.h>

#include "stopsignal/stop_signal.h"
#include "stop_signal_internal.h"

namespace stopsignal {
namespace {

constexpr int signalInterrupt = 2;  // Ctrl-C, as SIGINT
constexpr int signalBreak = 21;     // Ctrl-Break, as SIGBREAK
constexpr int signalHangUp = 1;     // the console goes away, as SIGHUP
// The system ends the process 5 s after a close event; leave before that.
constexpr DWORD longestCloseWaitMs = 4500;

volatile LONG firstSignal = 0;
volatile LONG requests = 0;
const char *volatile exitNote = nullptr;
HANDLE finished = nullptr; // set when the tool's loop is done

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
    const char *const said = exitNote;
    if (InterlockedIncrement(&requests) >= 3 && said != nullptr) {
        runForcedExitRestores();
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), said, static_cast<DWORD>(lstrlenA(said)), &written, nullptr);
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(128 + firstSignal));
        return TRUE;
    }
    if (signal == signalHangUp && finished != nullptr) {
        // The process ends when this returns: let the tool's loop end the
        // run (stop the camera, put the line back) first.
        WaitForSingleObject(finished, longestCloseWaitMs);
    }
    return TRUE;
}

} // namespace

void install(const Handling &handling) {
    exitNote = handling.forcedExitNote;
    finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onControl, TRUE);
}

bool stopRequested() noexcept {
    return InterlockedCompareExchange(&firstSignal, 0, 0) != 0;
}

bool hurryRequested() noexcept {
    return InterlockedCompareExchange(&requests, 0, 0) >= 2;
}

int stopSignal() noexcept {
    return static_cast<int>(InterlockedCompareExchange(&firstSignal, 0, 0));
}

// Windows has no SIGUSR1: a report comes at the end only.
bool reportRequested() noexcept {
    return false;
}

void runFinished() noexcept {
    if (finished != nullptr) {
        SetEvent(finished);
    }
}

} // namespace stopsignal
