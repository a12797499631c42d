// Stop requests on POSIX: SIGINT, SIGTERM, SIGHUP and SIGQUIT.
#include <csignal>
#include <unistd.h>

#include "stop_signals.h"
#include "stop_signals_internal.h"

namespace ptzhost {
namespace {

volatile std::sig_atomic_t firstSignal = 0;
volatile std::sig_atomic_t requests = 0;
constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void onStopSignal(int signal) {
    if (firstSignal == 0) {
        firstSignal = signal;
    }
    if (requests < 3) {
        requests = requests + 1;
    }
    if (requests < 3) {
        return; // the main loop stops the camera; a second request hurries it
    }
    runForcedExitRestores();
    const char *const said = forcedExitNote;
    std::size_t length = 0;
    while (said[length] != '\0') {
        ++length;
    }
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, said, length);
    _exit(128 + firstSignal);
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

bool hurryRequested() noexcept {
    return requests >= 2;
}

int stopSignal() noexcept {
    return firstSignal;
}

void runFinished() noexcept {}

} // namespace ptzhost
