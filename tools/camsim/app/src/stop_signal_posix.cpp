#include "stop_signal.h"

#include <csignal>
#include <initializer_list>

namespace camsim::app {
namespace {

volatile std::sig_atomic_t stopFlag = 0;

volatile std::sig_atomic_t cardsFlag = 0;

extern "C" void onStopSignal(int) { stopFlag = 1; }
extern "C" void onCardsSignal(int) { cardsFlag = 1; }

} // namespace

void installStopHandler() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // A report line being written when the signal comes is finished, not
    // failed; the wait for input (poll) is cut short all the same.
    action.sa_flags = SA_RESTART;
    // A closed terminal (SIGHUP) and Ctrl-\ (SIGQUIT) end the run as
    // Ctrl-C does: the final state printed, the link removed, status 0.
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaction(s, &action, nullptr);
    }
    action.sa_handler = onCardsSignal;
    sigaction(SIGUSR1, &action, nullptr);
    // A controller that hangs up must not kill the camera.
    std::signal(SIGPIPE, SIG_IGN);
}

bool stopRequested() { return stopFlag != 0; }

bool cardsRequested() {
    if (cardsFlag == 0) {
        return false;
    }
    cardsFlag = 0;
    return true;
}

} // namespace camsim::app
