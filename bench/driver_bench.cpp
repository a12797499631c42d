// Speed of the driver's calls and of the parameter reader. Every instance
// writes to a callback that does nothing, so only the driver's own work is
// timed. Nothing here asserts a time: the figures are measured and reported.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "parameter_text/parameter_reader.h"
#include "kovax.h"

namespace {

int KOVAX_CALL discardFrame(std::uintptr_t, const std::uint8_t *, std::uint32_t) {
    return 0;
}

// One instance at address 0 for the length of a benchmark.
class Camera {
public:
    Camera()
        : instance_(kovax_init(0, 0, "<parameter name='address'>0</parameter>", discardFrame, 0)) {}
    ~Camera() { kovax_release(instance_); }
    Camera(const Camera &) = delete;
    Camera &operator=(const Camera &) = delete;

    DriverInstance *get() const { return instance_; }

private:
    DriverInstance *instance_;
};

// Values spread over each control's range and a little beyond, both signs,
// so that consecutive calls build different frames.
constexpr std::size_t valueCount = 64; // a power of two, for cheap indexing

constexpr std::array<std::int32_t, valueCount> spreadValues(std::int32_t limit) {
    std::array<std::int32_t, valueCount> values{};
    std::uint32_t state = 12345;
    const auto span = static_cast<std::uint32_t>(2 * limit + 1);
    for (std::int32_t &v : values) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<std::int32_t>((state >> 8) % span) - limit;
    }
    return values;
}

constexpr auto panValues = spreadValues(9000);
constexpr auto tiltValues = spreadValues(5500);
constexpr auto zoomValues = spreadValues(90);
constexpr auto focusValues = spreadValues(1100);

void movePtz(benchmark::State &state) {
    const Camera camera;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i++ % valueCount;
        benchmark::DoNotOptimize(
            kovax_movePtz(camera.get(), panValues[k], tiltValues[k], zoomValues[k]));
    }
}
BENCHMARK(movePtz);

void focusDrive(benchmark::State &state) {
    const Camera camera;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            kovax_execute(camera.get(), execFocusDrive, focusValues[i++ % valueCount]));
    }
}
BENCHMARK(focusDrive);

// The refill on its own: the baseline to subtract from tickSendingFrame.
void queuePresetRecall(benchmark::State &state) {
    const Camera camera;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kovax_execute(camera.get(), execPresetRecall, 3));
    }
}
BENCHMARK(queuePresetRecall);

// One iteration is a preset recall call, which fills the last slot in use
// (so the tick looks at every slot before it), plus the tick that sends it:
// the slot search, the copy, the callback call and the focus timeout step
// (idle here). queuePresetRecall measures the refill alone.
void tickSendingFrame(benchmark::State &state) {
    const Camera camera;
    for (auto _ : state) {
        kovax_execute(camera.get(), execPresetRecall, 3);
        benchmark::DoNotOptimize(kovax_execute(camera.get(), execTimerTick, 0));
    }
}
BENCHMARK(tickSendingFrame);

// A tick that finds every slot empty and the focus timeout idle.
void tickEmptyQueue(benchmark::State &state) {
    const Camera camera;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kovax_execute(camera.get(), execTimerTick, 0));
    }
}
BENCHMARK(tickEmptyQueue);

enum class TextKind {
    plain,          // a parameter text padded with ordinary markup
    angleBrackets,  // nothing but '<'
    openParameters, // "<parameter name='a'>" over and over, never closed
};

std::string repeatTo(const std::string &unit, std::size_t size) {
    std::string text;
    text.reserve(size + unit.size());
    while (text.size() < size) {
        text += unit;
    }
    text.resize(size);
    return text;
}

std::string makeText(TextKind kind, std::size_t size) {
    switch (kind) {
    case TextKind::plain: {
        const std::string head =
            "<configuration>\n  <camera model='Rvision FCB-EX780S'>\n"
            "    <parameter name='label'>Entrance hall, north wall</parameter>\n";
        const std::string tail = "    <parameter name='address'>3</parameter>\n  </camera>\n"
                                 "</configuration>\n";
        const std::string filler = "    <note kind='maintenance' date='2023-04-01'>Lens cleaned, "
                                   "focus checked at 3 m.</note>\n";
        return head + repeatTo(filler, size - head.size() - tail.size()) + tail;
    }
    case TextKind::angleBrackets:
        return std::string(size, '<');
    case TextKind::openParameters:
        return repeatTo("<parameter name='a'>", size);
    }
    return {};
}

constexpr std::size_t mebibyte = std::size_t{1} << 20;

// Argument: the text's size in MiB.
void readCameraAddress(benchmark::State &state, TextKind kind) {
    const std::string text = makeText(kind, static_cast<std::size_t>(state.range(0)) * mebibyte);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kovax::readCameraAddress(text.c_str(), 1));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// One memchr over the whole text, up to its terminator: the floor for any
// reader that looks at every character once.
void memchrPass(benchmark::State &state, TextKind kind) {
    const std::string text = makeText(kind, static_cast<std::size_t>(state.range(0)) * mebibyte);
    for (auto _ : state) {
        const void *end = std::memchr(text.c_str(), '\0', text.size() + 1);
        benchmark::DoNotOptimize(end);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

BENCHMARK_CAPTURE(readCameraAddress, plain, TextKind::plain)->Arg(1)->Arg(4);
BENCHMARK_CAPTURE(readCameraAddress, angleBrackets, TextKind::angleBrackets)->Arg(1)->Arg(4);
BENCHMARK_CAPTURE(readCameraAddress, openParameters, TextKind::openParameters)->Arg(1)->Arg(4);
BENCHMARK_CAPTURE(memchrPass, plain, TextKind::plain)->Arg(1)->Arg(4);
BENCHMARK_CAPTURE(memchrPass, angleBrackets, TextKind::angleBrackets)->Arg(1)->Arg(4);
BENCHMARK_CAPTURE(memchrPass, openParameters, TextKind::openParameters)->Arg(1)->Arg(4);

} // namespace

BENCHMARK_MAIN();
