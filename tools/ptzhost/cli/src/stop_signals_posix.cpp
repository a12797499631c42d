// Stop requests on POSIX: SIGINT, SIGTERM, SIGHUP and SIGQUIT.
#include <csignal>
#include <unistd.h>

#include "cli/stop_signals.h"
#include "stop_signals_internal.h"

namespace ptzhost {
namespace {

volatile std::sig_atomic_t firstSignal = 0;
constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void onStopSignal(int signal) {
    if (firstSignal == 0) {
        firstSignal = signal;
        return;
    }
    runForcedExitRestores();
    _exit(128 + signal);
}

} // namespace

void installStopHandlers() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    // No SA_RESTART: a wait on the line or the keyboard returns early, so
    // that the main loop sees the request at once.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : stopSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : stopSignals) {
        sigaction(signal, &action, nullptr);
    }
}

bool stopRequested() noexcept {
    return firstSignal != 0;
}

int stopSignal() noexcept {
    return firstSignal;
}

void runFinished() noexcept {}

} // namespace ptzhost
