// The state a camera keeps from the frames it carries out, and how it reads:
// positions in degrees and steps, the power and the iris last.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camsim/camera_state.h"
#include "camsim/chain.h"
#include "camsim/state_text.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Frames a chain of one camera carries out, all at one moment.
camsim::Chain chainAfter(const std::vector<Bytes> &frames) {
    camsim::Chain chain;
    for (const Bytes &frame : frames) {
        // Each frame arrives at time 0, so a later advanceTo(1000) gives the drives one full
        // second of movement. How a frame is answered is not checked here; refusals show in the
        // camera's counters.
        chain.receive(0, frame);
    }
    return chain;
}

// The frames build on each other in order, and the last one is refused so that the test also shows
// a refused frame leaving the earlier state alone.
TEST(CameraModel, KeepsTheStateTheFramesSet) {
    // In a drive byte the high nibble is the direction and the low nibble the speed: 0x23 is tele
    // at 3, 0x21 is far at 1. The pan/tilt frame ends in 01 01, left and up.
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
    // Still manual from the 0x03 frame: the later 0x07 was refused and changed nothing.
    EXPECT_EQ(camera.focusMode(), camsim::FocusMode::manual);
    // Two steps open and one closed: 1 + 1 - 1 = 1.
    EXPECT_EQ(camera.irisSteps(), 1);
    EXPECT_TRUE(s.presets[2].has_value());
    EXPECT_TRUE(s.presets[5].has_value());
    // The store frames carry 0x01 just before the preset number. Reading that byte as the number
    // would fill preset 1, which this line rules out.
    EXPECT_FALSE(s.presets[1].has_value());
    // Ten frames were sent and one was refused, so nine count as accepted.
    EXPECT_EQ(s.accepted, frames.size() - 1);
    EXPECT_EQ(s.rejected, 1u);
}

// Checks the copy of the model that the text and JSON are made from, with five commands and one
// inquiry sent at time 0.
TEST(CameraState, ReadsTheModelAsValues) {
    camsim::Chain chain = chainAfter({
        {0x81, 0x01, 0x04, 0x3F, 0x01, 0x05, 0xFF},
        {0x81, 0x01, 0x04, 0x3F, 0x01, 0x02, 0xFF},
        {0x81, 0x01, 0x04, 0x38, 0x03, 0xFF},
        {0x81, 0x01, 0x04, 0x07, 0x23, 0xFF},
        {0x81, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x02, 0x01, 0xFF},
        {0x81, 0x09, 0x04, 0x47, 0xFF},
    });
    chain.advanceTo(1000); // 41.5 deg/s right, 10 deg/s up
    const camsim::CameraState s = camsim::cameraState(chain.cameras()[0]);
    EXPECT_EQ(s.address, 1);
    // Positions are whole millionths of a degree, right and up positive. One second at 41.5
    // degrees per second is 41'500'000, so the drive has to run at full speed from time 0.
    EXPECT_EQ(s.pan, 41'500'000);
    EXPECT_EQ(s.tilt, 10'000'000);
    // Only the direction is checked: the zoom starts at 0 and tele raises it.
    EXPECT_GT(s.zoomPosition, 0);
    EXPECT_EQ(s.panDrive, camsim::PanDirection::right);
    EXPECT_EQ(s.tiltDrive, camsim::TiltDirection::up);
    EXPECT_EQ(s.panSpeed, 0xA6);
    EXPECT_EQ(s.tiltSpeed, 0x28);
    EXPECT_EQ(s.zoomDrive.direction, camsim::LensDirection::tele);
    EXPECT_EQ(s.focusMode, camsim::FocusMode::manual);
    // Stored as 5 and then 2, but listed in ascending order.
    EXPECT_EQ(s.presetsStored, (std::vector<std::uint8_t>{2, 5}));
    // Storing a preset does not count as recalling it.
    EXPECT_EQ(s.lastRecalled, std::nullopt);
    // The five commands only; the inquiry has a counter of its own.
    EXPECT_EQ(s.framesAccepted, 5u);
    EXPECT_EQ(s.inquiries, 1u);
    EXPECT_FALSE(s.standby);
}

// A state built by hand: every field's text and JSON come from its value.
camsim::CameraState handState() {
    camsim::CameraState s;
    s.address = 3;
    // Chosen just short of -83.01: the expected text is -83.00, so the digits past the second are
    // dropped, not rounded.
    s.pan = -83'009'999;
    s.tilt = 500'000;
    // Reads as hexadecimal 4000 in the text but as decimal 16384 in the JSON.
    s.zoomPosition = 0x4000;
    s.focusPosition = 0x1000;
    // The tilt drive is left at its default, which the expected text reads as stop, while its
    // speed 14 is still shown.
    s.panDrive = camsim::PanDirection::left;
    s.panSpeed = 0x0C;
    s.tiltSpeed = 0x14;
    s.zoomDrive = {camsim::LensDirection::wide, 7, false};
    // With the last member true the text says standard speed and leaves the number 0 out; the zoom
    // drive above has it false and shows its 7.
    s.focusDrive = {camsim::LensDirection::far, 0, true};
    s.focusMode = camsim::FocusMode::manual;
    s.irisSteps = -2;
    s.presetsStored = {0, 2, 15};
    s.lastRecalled = 15;
    s.recalls = 4;
    s.busySockets = 2;
    // Above 65535, so a counter cut to 16 bits would show.
    s.framesAccepted = 70000;
    s.framesRejected = 1;
    s.inquiries = 9;
    s.standby = true;
    return s;
}

// Joining the fields into one string checks their order as well as their wording, so adding or
// moving a field changes both expectations below.
TEST(StateText, MakesTextAndJsonFromTheTypedState) {
    std::string text;
    for (const camsim::StateField &f : camsim::stateFields(handState())) {
        text += f.label + "=" + f.text + "\n";
    }
    EXPECT_EQ(text, "address=3\n"
                    "pan (degrees)=-83.00\n"
                    "tilt (degrees)=0.50\n"
                    "zoom position=4000\n"
                    "focus position=1000\n"
                    "pan/tilt=pan left speed 0C, tilt stop speed 14\n"
                    "zoom=wide speed 7\n"
                    "focus drive=far at standard speed\n"
                    "focus mode=manual\n"
                    "iris steps=-2\n"
                    "presets stored=0 2 15\n"
                    "last recalled=15\n"
                    "recalls=4\n"
                    "busy sockets=2\n"
                    "frames accepted=70000\n"
                    "frames rejected=1\n"
                    "inquiries=9\n"
                    "power=standby\n");
    // The JSON uses keys instead of labels and writes numbers and lists unquoted, while the drive,
    // focus mode and power texts stay quoted strings.
    EXPECT_EQ(camsim::jsonMembers(camsim::stateFields(handState())),
              "\"address\":3,\"pan_degrees\":-83.00,\"tilt_degrees\":0.50,\"zoom_position\":16384,"
              "\"focus_position\":4096,\"pan_tilt\":\"pan left speed 0C, tilt stop speed 14\","
              "\"zoom\":\"wide speed 7\",\"focus_drive\":\"far at standard speed\",\"focus_mode\":\"manual\","
              "\"iris_steps\":-2,\"presets_stored\":[0,2,15],\"last_recalled\":15,\"recalls\":4,"
              "\"busy_sockets\":2,\"frames_accepted\":70000,\"frames_rejected\":1,\"inquiries\":9,"
              "\"power\":\"standby\"");
}

TEST(StateText, NoPresetsReadNoneAndAnEmptyList) {
    camsim::CameraState s = handState();
    s.presetsStored.clear();
    s.lastRecalled.reset();
    s.standby = false;
    const std::vector<camsim::StateField> fields = camsim::stateFields(s);
    // Finds a field by key and joins both of its forms. An absent key gives "missing", which fails
    // the comparison with the name of the problem in the output.
    const auto field = [&](const std::string &key) {
        for (const camsim::StateField &f : fields) {
            if (f.key == key) {
                return f.text + " | " + f.json;
            }
        }
        return std::string("missing");
    };
    // The text says none for both, but the JSON keeps an empty list apart from a null number.
    EXPECT_EQ(field("presets_stored"), "none | []");
    EXPECT_EQ(field("last_recalled"), "none | null");
    EXPECT_EQ(field("power"), "on | \"on\"");
}

// Direction bytes 01 02 are left and down, the negative sides of both axes.
TEST(StateText, NamesPositionsInDegreesAndSteps) {
    camsim::Chain chain = chainAfter({{0x81, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x01, 0x02, 0xFF}});
    chain.advanceTo(1000); // 41.5 deg/s left, 10 deg/s down
    std::vector<std::string> lines;
    for (const camsim::StateField &f : camsim::describeCamera(chain.cameras()[0])) {
        lines.push_back(f.key + "=" + f.text);
    }
    // The lines are checked by position, so these six fields have to come first and in this order.
    EXPECT_EQ(lines[0], "address=1");
    EXPECT_EQ(lines[1], "pan_degrees=-41.50");
    EXPECT_EQ(lines[2], "tilt_degrees=-10.00");
    EXPECT_EQ(lines[3], "zoom_position=0000");
    // No focus frame was sent, so 1000 is the hexadecimal position the focus starts from, unlike
    // the zoom's 0000.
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
    // Two closing steps count down from 0 to -2. The power frame comes last, because a camera in
    // standby does not carry out such commands, and the count has to survive it.
    const std::vector<std::string> lines = fieldsOf(chainAfter({{0x81, 0x01, 0x04, 0x0B, 0x03, 0xFF},
                                                                {0x81, 0x01, 0x04, 0x0B, 0x03, 0xFF},
                                                                {0x81, 0x01, 0x04, 0x00, 0x03, 0xFF}}));
    EXPECT_EQ(lines.back(), "power=standby");
    // Searched for rather than indexed, since only the power field's place is checked in this
    // test.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "iris_steps=-2"), lines.end());
}

// For -500'000 the whole degrees are 0, so the minus has to be written separately from them. 5'000
// is 0.005 degrees and reads 0.00, as the further digits are dropped.
TEST(StateText, WritesDegreesWithTheirSign) {
    EXPECT_EQ(camsim::degreesText(-500'000), "-0.50");
    EXPECT_EQ(camsim::degreesText(-170'000'000), "-170.00");
    EXPECT_EQ(camsim::degreesText(83'009'999), "83.00");
    EXPECT_EQ(camsim::degreesText(5'000), "0.00");
}

} // namespace
