// The way out, stop first: what the run left moving or driving focus is
// stopped at once, the ticks go on until the stop frames have left (at the
// end of a script, until the driver's countdown and manual-focus frame are
// done too), the answers owed are waited for within their timeouts (after
// a stop request only the stop frames'), then the instances are released
// and the end reported with its reason. A stop request on the way stops
// every camera and drops the countdown; a second sends what is due and
// waits for nothing.
#ifndef PTZHOST_SESSION_WAY_OUT_H
#define PTZHOST_SESSION_WAY_OUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "records/records.h"
#include "session/host_session.h"

namespace ptzhost {

class WayOut {
public:
    explicit WayOut(HostSession &session) noexcept : s_(session) { s_.wayOut_ = this; }
    WayOut(const WayOut &) = delete;
    WayOut &operator=(const WayOut &) = delete;
    ~WayOut() { s_.wayOut_ = nullptr; }

    void run(EndReason reason);
    // A frame that stops a drive left while the way out runs.
    void stopFrameSent(const DrivenCamera &camera, std::uint64_t id) { stopFrames_.push_back({&camera, id}); }
    // The way out's ticks ran out with frames still waiting: nothing waits any more.
    bool rushed() const noexcept { return rushed_; }

private:
    bool hurried() const noexcept;
    // Stops, through the driver, what each camera was left doing (with
    // all: every camera not stopped yet), and queues a host frame for each
    // drive a send line started.
    void stopWhatMoves(bool all);
    // Reads what comes until the next tick is due (not at all when hurried).
    void awaitNextTick();
    // Ticks until the stop frames have left (with stopped, or without
    // countdown) or, when the run ends on its own, until the driver has
    // settled; a stop request on the way stops every camera. True when the
    // run was stopped by then.
    bool drain(bool stopped, bool countdown);
    // Reads until the stop frames (with all, every frame) have their
    // answers or ran out of time; a second stop request ends it.
    void awaitAnswers(bool all);
    // After a lost line: a warning for each camera left moving or driving,
    // which may still be moving.
    void warnLeftRunning();
    // Gives up on what is still owed, releases the instances, reports the end.
    void release(EndReason reason);

    HostSession &s_;
    struct StopFrame {
        const DrivenCamera *camera;
        std::uint64_t id;
    };
    std::vector<StopFrame> stopFrames_;               // they wait for their answers
    std::vector<std::vector<std::string>> running_;   // each camera's drives as the way out began
    std::vector<std::vector<std::uint8_t>> rawStops_; // host stop frames still to send
    bool rushed_ = false;
};

} // namespace ptzhost

#endif
