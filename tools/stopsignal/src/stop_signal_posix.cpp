// Stop requests on POSIX: SIGINT, SIGTERM, SIGHUP and SIGQUIT; SIGUSR1 for a
// report.
#include <csignal>
#include <unistd.h>

#include "stopsignal/stop_signal.h"
#include "stop_signal_internal.h"

namespace stopsignal {
namespace {

// The handlers write these and the tool's loop polls them; volatile sig_atomic_t lets a handler
// interrupt a read or write without tearing it.
volatile std::sig_atomic_t firstSignal = 0;
volatile std::sig_atomic_t requests = 0;
volatile std::sig_atomic_t reportFlag = 0;
const char *volatile exitNote = nullptr;
constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void onStopSignal(int signal) {
    // The first signal is kept for the exit code: SIGINT (2) followed by two SIGTERMs exits with
    // 130.
    if (firstSignal == 0) {
        firstSignal = signal;
    }
    // Stopping at 3 keeps the counter from overflowing, however many signals come.
    if (requests < 3) {
        requests = requests + 1;
    }
    const char *const said = exitNote;
    // Without a note no number of requests forces an exit.
    if (requests < 3 || said == nullptr) {
        return; // the tool's loop ends the run; a second request hurries it
    }
    runForcedExitRestores();
    std::size_t length = 0;
    while (said[length] != '\0') {
        ++length;
    }
    // write and _exit may be called in a signal handler; stdio and exit may not.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, said, length);
    _exit(128 + firstSignal);
}

extern "C" void onReportSignal(int) { reportFlag = 1; }

} // namespace

void install(const Handling &handling) {
    // Set before the handlers are installed, so the first signal already sees it.
    exitNote = handling.forcedExitNote;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : stopSignals) {
        // Blocking all four during the handler keeps them from nesting within one thread.
        sigaddset(&action.sa_mask, signal);
    }
    // Without SA_RESTART a blocking call returns with EINTR, so the loop can notice the request.
    action.sa_flags = handling.interruptWaits ? 0 : SA_RESTART;
    for (const int signal : stopSignals) {
        sigaction(signal, &action, nullptr);
    }
    if (handling.reportSignal) {
        action.sa_handler = onReportSignal;
        sigaction(SIGUSR1, &action, nullptr);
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

bool reportRequested() noexcept {
    if (reportFlag == 0) {
        return false;
    }
    reportFlag = 0;
    return true;
}

void runFinished() noexcept {}

} // namespace stopsignal
