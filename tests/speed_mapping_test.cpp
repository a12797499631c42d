// Speed and level mapping, bound by bound.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "motion/speed_mapping.h"

namespace {

using kovax::directionCode;
using kovax::panSpeedCode;
using kovax::quantizeLevel;
using kovax::tiltSpeedCode;

// A magnitude and its expected code. The tests also negate value, so it must not be INT_MIN, whose
// negation does not fit in 32 bits.
struct SpeedCase {
    std::int32_t value;
    std::uint8_t code;
};

// Both sides of every bound, as the tables read.
constexpr SpeedCase panCases[] = {
    {0, 0x28},       {1, 0x28},       {100, 0x28},     {101, 0x36},     {125, 0x36},
    {126, 0x44},     {281, 0x44},     {282, 0x52},     {500, 0x52},     {501, 0x60},
    {781, 0x60},     {782, 0x6E},     {1125, 0x6E},    {1126, 0x7C},    {1531, 0x7C},
    {1532, 0x8A},    {2000, 0x8A},    {2001, 0x98},    {2531, 0x98},    {2532, 0xA6},
    {3125, 0xA6},    {3126, 0xB4},    {3781, 0xB4},    {3782, 0xC2},    {4500, 0xC2},
    {4501, 0xD0},    {5281, 0xD0},    {5282, 0xDE},    {6125, 0xDE},    {6126, 0xEC},
    {7031, 0xEC},    {7032, 0xFE},    {8000, 0xFE},    {8001, 0x28},    {INT_MAX, 0x28},
};

// Codes climb by 8 from 0x28 to 0x98, then by only 5 to 0x9D for 4381 to 4984. From 4985 on the
// result drops back to 0x28 instead of staying at the top code.
constexpr SpeedCase tiltCases[] = {
    {0, 0x28},       {19, 0x28},      {20, 0x30},      {77, 0x30},      {78, 0x38},
    {175, 0x38},     {176, 0x40},     {311, 0x40},     {312, 0x48},     {486, 0x48},
    {487, 0x50},     {700, 0x50},     {701, 0x58},     {953, 0x58},     {954, 0x60},
    {1246, 0x60},    {1247, 0x68},    {1576, 0x68},    {1577, 0x70},    {1946, 0x70},
    {1947, 0x78},    {2355, 0x78},    {2356, 0x80},    {2803, 0x80},    {2804, 0x88},
    {3290, 0x88},    {3291, 0x90},    {3815, 0x90},    {3816, 0x98},    {4380, 0x98},
    {4381, 0x9D},    {4984, 0x9D},    {4985, 0x28},    {INT_MAX, 0x28},
};

// Each row is checked with both signs, since the code depends on the magnitude alone: 101 and -101
// both give 0x36. INT_MIN stands apart because the loop cannot reach it by negating.
TEST(PanSpeedCode, EveryBoundBothSignsAndExtremes) {
    for (const SpeedCase &c : panCases) {
        EXPECT_EQ(panSpeedCode(c.value), c.code) << "pan " << c.value;
        EXPECT_EQ(panSpeedCode(-c.value), c.code) << "pan " << -c.value;
    }
    EXPECT_EQ(panSpeedCode(INT_MIN), 0x28);
}

TEST(TiltSpeedCode, EveryBoundBothSignsAndExtremes) {
    for (const SpeedCase &c : tiltCases) {
        EXPECT_EQ(tiltSpeedCode(c.value), c.code) << "tilt " << c.value;
        EXPECT_EQ(tiltSpeedCode(-c.value), c.code) << "tilt " << -c.value;
    }
    EXPECT_EQ(tiltSpeedCode(INT_MIN), 0x28);
}

// The tables the calls read are the bound search, magnitude by magnitude,
// past the last bound, for both signs and at the 32-bit extremes; and the
// search is the first bound, in order, that the magnitude does not exceed.
std::uint8_t firstBoundCode(const std::array<kovax::SpeedStep, 16> &steps, std::int64_t m) {
    // Bounds are inclusive and must be in ascending order, as the first match wins: pan 100 stops
    // at the first step with 0x28, while 101 moves on to the second with 0x36.
    for (const kovax::SpeedStep &step : steps) {
        if (m <= step.bound) {
            return step.code;
        }
    }
    // Reached only when the magnitude exceeds the last bound, such as pan 8001 or tilt 4985.
    return kovax::fallbackSpeedCode;
}

TEST(SpeedTables, EqualTheBoundSearchForEveryMagnitude) {
    struct Axis {
        const char *name;
        const std::array<kovax::SpeedStep, 16> &steps;
        std::uint8_t (*lookUp)(std::int32_t);
        // Has to lie beyond the axis's last bound so that the fallback is covered as well: 9000 is
        // past pan's 8000, and 6000 past tilt's 4984.
        std::int32_t last;
    };
    const Axis axes[] = {
        {"pan", kovax::panSpeedSteps, [](std::int32_t v) { return panSpeedCode(v); }, 9000},
        {"tilt", kovax::tiltSpeedSteps, [](std::int32_t v) { return tiltSpeedCode(v); }, 6000},
    };
    for (const Axis &axis : axes) {
        for (std::int32_t m = 0; m <= axis.last; ++m) {
            for (const std::int32_t value : {m, -m}) {
                const std::uint8_t searched = kovax::searchSpeed(axis.steps, value);
                // Two comparisons per value: the lookup against the library's search, then that
                // search against the plain loop above. ASSERT stops at the first mismatch instead
                // of reporting thousands.
                ASSERT_EQ(axis.lookUp(value), searched) << axis.name << " " << value;
                ASSERT_EQ(searched, firstBoundCode(axis.steps, m)) << axis.name << " " << value;
            }
        }
        // INT32_MIN + 1 is the negative of INT32_MAX, so together with INT32_MIN these are the
        // largest magnitudes of each sign; they must not index past a table.
        for (const std::int32_t value : {INT32_MIN, INT32_MIN + 1, INT32_MAX}) {
            EXPECT_EQ(axis.lookUp(value), kovax::searchSpeed(axis.steps, value)) << axis.name << " " << value;
            EXPECT_EQ(axis.lookUp(value), kovax::fallbackSpeedCode) << axis.name << " " << value;
        }
    }
}

// Zero has a code of its own, 3, and does not count as positive.
TEST(DirectionCode, SignGivesTheCode) {
    EXPECT_EQ(directionCode(1), 1);
    EXPECT_EQ(directionCode(INT_MAX), 1);
    EXPECT_EQ(directionCode(-1), 2);
    EXPECT_EQ(directionCode(INT_MIN), 2);
    EXPECT_EQ(directionCode(0), 3);
}

// The magnitude of INT_MIN is 2147483648, one more than INT_MAX, so it fits only an unsigned
// result; negating it as a signed int would be undefined.
TEST(Magnitude, MostNegativeValueDoesNotOverflow) {
    EXPECT_EQ(kovax::magnitude(INT_MIN), 2147483648u);
    EXPECT_EQ(kovax::magnitude(-1), 1u);
    EXPECT_EQ(kovax::magnitude(INT_MAX), 2147483647u);
}

// Both ends are inclusive. Within a table the bands ascend and touch, each first being the
// previous last plus one, which the walk in expectBands depends on.
struct LevelBand {
    std::int32_t level;
    std::int32_t first; // lowest value giving the level
    std::int32_t last;  // highest value giving the level
};

// The level bands of zoom and focus, half-up rounding included: a value
// exactly halfway goes to the higher level, for both signs.
constexpr LevelBand zoomBands[] = {
    {-7, INT_MIN, -75}, {-6, -74, -63}, {-5, -62, -52}, {-4, -51, -41}, {-3, -40, -29},
    {-2, -28, -18},     {-1, -17, -6},  {0, -5, 5},     {1, 6, 17},     {2, 18, 28},
    {3, 29, 39},        {4, 40, 51},    {5, 52, 62},    {6, 63, 74},    {7, 75, INT_MAX},
};

// For range 1000 and 7 steps, 71 scales to 0.497 and stays at 0, while 72 scales to 0.504 and
// becomes 1. The halves make the sides unequal: 500 is 3.5 and opens level 4, but -500 is -3.5 and
// belongs to -3.
constexpr LevelBand focusBands[] = {
    {-7, INT_MIN, -929}, {-6, -928, -786}, {-5, -785, -643}, {-4, -642, -501},
    {-3, -500, -358},    {-2, -357, -215}, {-1, -214, -72},  {0, -71, 71},
    {1, 72, 214},        {2, 215, 357},    {3, 358, 499},    {4, 500, 642},
    {5, 643, 785},       {6, 786, 928},    {7, 929, INT_MAX},
};

// Taking the array by reference with its size makes a table that does not have exactly 15 bands,
// levels -7 to 7, fail to compile.
void expectBands(const LevelBand (&bands)[15], std::int32_t range, std::int32_t steps) {
    for (const LevelBand &band : bands) {
        EXPECT_EQ(quantizeLevel(band.first, range, steps), band.level) << "value " << band.first;
        EXPECT_EQ(quantizeLevel(band.last, range, steps), band.level) << "value " << band.last;
    }
    // Every value inside the range lands in its band.
    const LevelBand *band = bands;
    // Starts and ends two values outside the range, so clamping is covered on both sides.
    for (std::int32_t v = -range - 2; v <= range + 2; ++v) {
        // The pointer only moves forward, which works because v and the bands both ascend. The
        // last band ends at INT_MAX, so it cannot run off the table.
        while (v > band->last) {
            ++band;
        }
        ASSERT_EQ(quantizeLevel(v, range, steps), band->level) << "value " << v;
    }
}

// With range 80 and 7 steps, 5 scales to 0.4375 and gives 0, while 6 scales to 0.525 and gives 1.
TEST(QuantizeLevel, ZoomBands) {
    expectBands(zoomBands, kovax::zoomRange, kovax::zoomSteps);
}

TEST(QuantizeLevel, FocusBands) {
    expectBands(focusBands, kovax::focusRange, kovax::focusSteps);
}

// With range 1 and one step every input is clamped to -1, 0 or 1, and that is already the level.
TEST(QuantizeLevel, IrisKeepsOnlyTheSign) {
    EXPECT_EQ(quantizeLevel(INT_MIN, 1, 1), -1);
    EXPECT_EQ(quantizeLevel(-1, 1, 1), -1);
    EXPECT_EQ(quantizeLevel(0, 1, 1), 0);
    EXPECT_EQ(quantizeLevel(1, 1, 1), 1);
    EXPECT_EQ(quantizeLevel(INT_MAX, 1, 1), 1);
}

TEST(QuantizeLevel, HalfwayRoundsUpForBothSigns) {
    EXPECT_EQ(quantizeLevel(40, 80, 7), 4);
    EXPECT_EQ(quantizeLevel(-40, 80, 7), -3);
    EXPECT_EQ(quantizeLevel(500, 1000, 7), 4);
    EXPECT_EQ(quantizeLevel(-500, 1000, 7), -3);
}

TEST(QuantizeLevel, ClampsToTheRange) {
    EXPECT_EQ(quantizeLevel(81, 80, 7), 7);
    EXPECT_EQ(quantizeLevel(-81, 80, 7), -7);
    EXPECT_EQ(quantizeLevel(INT_MAX, INT_MAX, INT_MAX), INT_MAX);
    // INT_MIN is clamped to -INT_MAX, the lower end of the range, so the result is one above the
    // input.
    EXPECT_EQ(quantizeLevel(INT_MIN, INT_MAX, INT_MAX), -INT_MAX);
}

// The level as the double-precision rule computes it: steps / range times the
// clamped value, plus 0.5, rounded down.
std::int32_t doubleLevel(std::int32_t value, std::int32_t range, std::int32_t steps) {
    // Must come first: a zero range would divide by zero, and a negative one would give std::clamp
    // a lower limit above its upper one.
    if (range <= 0 || steps <= 0) {
        return 0;
    }
    const std::int32_t clamped = std::clamp(value, -range, range);
    // The floor matters below zero, where a bare cast would round towards zero: zoom -41 gives
    // -3.5875 + 0.5 = -3.0875, which is level -4 and not -3.
    return static_cast<std::int32_t>(
        std::floor(static_cast<double>(steps) / static_cast<double>(range) * clamped + 0.5));
}

struct LevelUse {
    const char *name;
    std::int32_t range;
    std::int32_t steps;
};

constexpr LevelUse levelUses[] = {
    {"zoom", kovax::zoomRange, kovax::zoomSteps},
    {"focus", kovax::focusRange, kovax::focusSteps},
    {"iris", kovax::irisRange, kovax::irisSteps},
};

// The double form rounds steps / range before multiplying, so its equality with the integer form
// is checked value by value, not assumed. Exact halves such as 500 * 7 / 1000 are the sensitive
// ones.
TEST(QuantizeLevel, IntegerFormEqualsTheDoubleFormForEveryUse) {
    for (const LevelUse &use : levelUses) {
        for (std::int32_t v = -100000; v <= 100000; ++v) {
            ASSERT_EQ(quantizeLevel(v, use.range, use.steps), doubleLevel(v, use.range, use.steps))
                << use.name << " value " << v;
        }
        for (std::int32_t v : {INT_MIN, INT_MIN + 1, -65536, 65536, INT_MAX - 1, INT_MAX}) {
            EXPECT_EQ(quantizeLevel(v, use.range, use.steps), doubleLevel(v, use.range, use.steps))
                << use.name << " value " << v;
        }
    }
}

// Ranges and steps at the 32-bit extremes, where the dividend needs 64 bits:
// the exact levels, worked out by hand.
TEST(QuantizeLevel, ExtremeRangesAndSteps) {
    // The dividend is 2 * value * steps + range. At its largest here, with all three at INT_MAX,
    // it stays just below 2^63 and so fits a signed 64-bit integer.
    struct Case {
        std::int32_t value, range, steps, level;
    };
    constexpr Case cases[] = {
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {INT_MIN, INT_MAX, INT_MAX, -INT_MAX},
        {0, INT_MAX, INT_MAX, 0},
        {1, INT_MAX, INT_MAX, 1},   // (2 s + r) / 2r = 1.5
        {-1, INT_MAX, INT_MAX, -1}, // (-2 s + r) / 2r = -0.5 rounds down
        {INT_MAX / 2, INT_MAX, INT_MAX, INT_MAX / 2},
        {1, INT_MAX, 1, 0},
        {INT_MAX / 2 + 1, INT_MAX, 1, 1}, // just past halfway
        {INT_MAX / 2, INT_MAX, 1, 0},
        {-(INT_MAX / 2), INT_MAX, 1, 0},
        {-(INT_MAX / 2) - 1, INT_MAX, 1, -1}, // just past halfway below zero
        {INT_MIN, INT_MAX, 1, -1},
        {INT_MAX, 1, INT_MAX, INT_MAX},
        {-1, 1, INT_MAX, -INT_MAX},
        {1, 2, INT_MAX, 1073741824}, // 2^31 - 1 halved, half up
        {-1, 2, INT_MAX, -1073741823},
    };
    // Halfway with one step: INT_MAX / 2 gives 4294967293 / 4294967294, just under 1 and so level
    // 0; one more gives 4294967295 / 4294967294 and level 1.
    for (const Case &c : cases) {
        EXPECT_EQ(quantizeLevel(c.value, c.range, c.steps), c.level)
            << c.value << ", " << c.range << ", " << c.steps;
    }
}

TEST(QuantizeLevel, NonPositiveRangeOrStepsGivesZero) {
    EXPECT_EQ(quantizeLevel(5, 0, 7), 0);
    EXPECT_EQ(quantizeLevel(5, 80, 0), 0);
    EXPECT_EQ(quantizeLevel(5, -80, 7), 0);
    EXPECT_EQ(quantizeLevel(5, 80, -7), 0);
    // A range of INT_MIN has to be refused before anything negates it, since that negation
    // overflows.
    EXPECT_EQ(quantizeLevel(INT_MIN, INT_MIN, INT_MIN), 0);
}

} // namespace
