// A run of the real driver recorded for the timeline, without ptzhost: each
// call is one script line, each tick counts 200 ms on a virtual clock, and
// every frame is taken as completed.
#ifndef PTZHOST_TESTS_TIMELINE_DRIVER_RUN_H
#define PTZHOST_TESTS_TIMELINE_DRIVER_RUN_H

#include <cstdint>
#include <string>

#include "kovax.h"
#include "timeline/timeline.h"

namespace timeline_test {

class DriverRun {
public:
    DriverRun();
    ~DriverRun();
    DriverRun(const DriverRun &) = delete;
    DriverRun &operator=(const DriverRun &) = delete;

    // Each returns the index of the call in run().calls.
    std::size_t move(std::int32_t pan, std::int32_t tilt, std::int32_t zoom);
    std::size_t execute(std::int32_t code, std::int32_t value);
    void ticks(int n);
    // Ticks until the queue is empty and no countdown is left to run.
    void settle();

    ptzhost::timeline::Run &run() { return run_; }

private:
    static int KOVAX_CALL onWrite(std::uintptr_t self, const std::uint8_t *bytes, std::uint32_t count);
    std::size_t record(std::string command, std::string function, std::vector<std::int64_t> args,
                       std::int32_t result);

    DriverInstance *instance_;
    ptzhost::timeline::Run run_;
    std::uint64_t tick_ = 0;
    int line_ = 0;
};

} // namespace timeline_test

#endif
