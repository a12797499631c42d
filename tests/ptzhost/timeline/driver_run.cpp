/*
 * Calls go straight to the driver, and the frames it hands back through onWrite are collected with
 * them in run_. Both are stamped from tick_, which moves only in ticks(), so times depend on the
 * calls made and not on a real clock. A test therefore alternates calls with ticks() or settle()
 * before reading run().
 */
#include "driver_run.h"


namespace timeline_test {

constexpr std::int64_t intervalMs = 200;

// The driver gets this object's address as its context, which onWrite casts back, so the object
// must stay where it was built.
DriverRun::DriverRun()
    : instance_(kovax_init(reinterpret_cast<std::uintptr_t>(this), 0,
                           "<parameter name='address'>0</parameter>", &DriverRun::onWrite, 0)) {
    run_.info = {"test driver", "no camera", "<parameter name='address'>0</parameter>", 200, 0};
}

// The members outlive this body, so run_ still exists during the release.
DriverRun::~DriverRun() { kovax_release(instance_); }

int KOVAX_CALL DriverRun::onWrite(std::uintptr_t self, const std::uint8_t *bytes, std::uint32_t count) {
    auto &r = *reinterpret_cast<DriverRun *>(self);
    ptzhost::timeline::Frame f;
    f.timeMs = static_cast<std::int64_t>(r.tick_) * intervalMs;
    f.tick = r.tick_;
    // Copied, so the frame does not depend on the driver's buffer after the return.
    f.bytes.assign(bytes, bytes + count);
    r.run_.frames.push_back(std::move(f));
    return 0;
}

std::size_t DriverRun::record(std::string command, std::string function, std::vector<std::int64_t> args,
                              std::int32_t result) {
    // Counted up first: the first call is line "1" but index 0.
    ++line_;
    run_.calls.push_back({static_cast<std::int64_t>(tick_) * intervalMs, std::to_string(line_),
                          std::move(command), std::move(function), std::move(args), result, std::nullopt});
    return run_.calls.size() - 1;
}

std::size_t DriverRun::move(std::int32_t pan, std::int32_t tilt, std::int32_t zoom) {
    const std::int32_t result = kovax_movePtz(instance_, pan, tilt, zoom);
    return record("move " + std::to_string(pan) + " " + std::to_string(tilt) + " " + std::to_string(zoom),
                  "kovax_movePtz", {pan, tilt, zoom}, result);
}

std::size_t DriverRun::execute(std::int32_t code, std::int32_t value) {
    const std::int32_t result = kovax_execute(instance_, code, value);
    return record("exec " + std::to_string(code) + " " + std::to_string(value), "kovax_execute",
                  {code, value}, result);
}

void DriverRun::ticks(int n) {
    for (int i = 0; i < n; ++i) {
        // Advanced before the driver runs, so a frame written in the first tick is stamped 200 ms,
        // not 0.
        ++tick_;
        kovax_execute(instance_, execTimerTick, 0);
    }
    run_.info.endMs = static_cast<std::int64_t>(tick_) * intervalMs;
}

void DriverRun::settle() {
    // The countdown is 50 ticks; two more let its frame leave.
    ticks(52);
}

} // namespace timeline_test
