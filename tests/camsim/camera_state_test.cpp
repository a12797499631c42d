// The state a camera keeps from the frames it carries out, and how it reads:
// positions in degrees and steps, the power and the iris last.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camsim/chain.h"
#include "camsim/state_text.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Frames a chain of one camera carries out, all at one moment.
camsim::Chain chainAfter(const std::vector<Bytes> &frames) {
    camsim::Chain chain;
    for (const Bytes &frame : frames) {
        chain.receive(0, frame);
    }
    return chain;
}

TEST(CameraModel, KeepsTheStateTheFramesSet) {
    const std::vector<Bytes> frames = {
        {0x81, 0x01, 0x06, 0x01, 0xA6, 0x88, 0x01, 0x01, 0xFF},
        {0x81, 0x01, 0x04, 0x07, 0x23, 0xFF},
        {0x81, 0x01, 0x04, 0x08, 0x21, 0xFF},
        {0x81, 0x01, 0x04, 0x38, 0x03, 0xFF},
        {0x81, 0x01, 0x04, 0x0B, 0x02, 0xFF},
        {0x81, 0x01, 0x04, 0x0B, 0x02, 0xFF},
        {0x81, 0x01, 0x04, 0x0B, 0x03, 0xFF},
        {0x81, 0x01, 0x04, 0x3F, 0x01, 0x02, 0xFF},
        {0x81, 0x01, 0x04, 0x3F, 0x01, 0x05, 0xFF},
        {0x81, 0x01, 0x04, 0x38, 0x07, 0xFF}, // refused: parameter out of range
    };
    const camsim::Chain chain = chainAfter(frames);
    const camsim::CameraModel &camera = chain.cameras()[0];
    const camsim::CameraStatus &s = camera.status();
    EXPECT_EQ(s.pan, camsim::PanDirection::left);
    EXPECT_EQ(s.tilt, camsim::TiltDirection::up);
    EXPECT_EQ(s.panSpeed, 0xA6);
    EXPECT_EQ(s.tiltSpeed, 0x88);
    EXPECT_EQ(s.zoom.direction, camsim::LensDirection::tele);
    EXPECT_EQ(s.zoom.speed, 3);
    EXPECT_EQ(s.focus.direction, camsim::LensDirection::far);
    EXPECT_EQ(camera.focusMode(), camsim::FocusMode::manual);
    EXPECT_EQ(camera.irisSteps(), 1);
    EXPECT_TRUE(s.presets[2].has_value());
    EXPECT_TRUE(s.presets[5].has_value());
    EXPECT_FALSE(s.presets[1].has_value());
    EXPECT_EQ(s.accepted, frames.size() - 1);
    EXPECT_EQ(s.rejected, 1u);
}

TEST(StateText, NamesPositionsInDegreesAndSteps) {
    camsim::Chain chain = chainAfter({{0x81, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x01, 0x02, 0xFF}});
    chain.advanceTo(1000); // 41.5 deg/s left, 10 deg/s down
    std::vector<std::string> lines;
    for (const camsim::StateField &f : camsim::describeCamera(chain.cameras()[0])) {
        lines.push_back(f.key + "=" + f.text);
    }
    EXPECT_EQ(lines[0], "address=1");
    EXPECT_EQ(lines[1], "pan_degrees=-41.50");
    EXPECT_EQ(lines[2], "tilt_degrees=-10.00");
    EXPECT_EQ(lines[3], "zoom_position=0000");
    EXPECT_EQ(lines[4], "focus_position=1000");
    EXPECT_EQ(lines[5], "pan_tilt=pan left speed A6, tilt down speed 28");
}

TEST(StateText, EndsWithPowerAndCountsIrisFromItsReset) {
    const auto fieldsOf = [](const camsim::Chain &chain) {
        std::vector<std::string> lines;
        for (const camsim::StateField &f : camsim::describeCamera(chain.cameras()[0])) {
            lines.push_back(f.key + "=" + f.text);
        }
        return lines;
    };
    EXPECT_EQ(fieldsOf(chainAfter({})).back(), "power=on");
    const std::vector<std::string> lines = fieldsOf(chainAfter({{0x81, 0x01, 0x04, 0x0B, 0x03, 0xFF},
                                                                {0x81, 0x01, 0x04, 0x0B, 0x03, 0xFF},
                                                                {0x81, 0x01, 0x04, 0x00, 0x03, 0xFF}}));
    EXPECT_EQ(lines.back(), "power=standby");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "iris_steps=-2"), lines.end());
}

TEST(StateText, WritesDegreesWithTheirSign) {
    EXPECT_EQ(camsim::degreesText(-500'000), "-0.50");
    EXPECT_EQ(camsim::degreesText(-170'000'000), "-170.00");
    EXPECT_EQ(camsim::degreesText(83'009'999), "83.00");
    EXPECT_EQ(camsim::degreesText(5'000), "0.00");
}

} // namespace
