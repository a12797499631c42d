// The faults of the message path on the virtual clock: messages go into the
// stage at their moments, and every reply comes out at the moment it
// leaves, with the count of each fault met. Also --instant travel, and the
// seed that makes the drawn faults the same again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camsim_app/fault_stage.h"
#include "chain_support.h"
#include "frames.h"
#include "messages.h"

namespace {

using camsim::app::FaultKind;
using camsimtest::Bytes;
using camsimtest::Step;
using camsimtest::timed;
using namespace camsimtest::messages;

using camsimtest::frames::powerOff;
using camsimtest::frames::powerOn;
// Pan to 40 degrees at 10 deg/s: 4000 ms from home.
const Bytes absoluteTo40 = {0x81, 0x01, 0x06, 0x02, 0x28, 0x28, 0x00, 0x0F, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};

camsim::app::FaultSettings settingsOf(const std::vector<std::string> &faults) {
    camsim::app::FaultSettings s;
    for (const std::string &f : faults) {
        std::string why;
        EXPECT_TRUE(camsim::app::parseFault(f, s, why)) << f << ": " << why;
    }
    return s;
}

// A chain behind a fault stage, driven as camsim's loop drives them.
struct Staged {
    Staged(const std::vector<std::string> &asked, std::uint8_t cameras = 1, std::uint64_t seed = 1)
        : faults(settingsOf(asked), seed), chain({cameras, 0, faults.settings.answers, 1, false}),
          stage(faults, chain, [](std::uint64_t tag) { return "controller " + std::to_string(tag); }) {}

    void drainTo(std::uint64_t t) {
        while (const auto next = stage.nextEventMs()) {
            if (*next > t) {
                break;
            }
            due.clear();
            stage.takeDue(*next, due);
            for (const camsim::TimedReply &r : due) {
                const auto v = r.message.view();
                replies.push_back(timed(*next, Bytes(v.begin(), v.end())));
            }
        }
    }

    std::vector<std::string> run(const std::vector<Step> &steps, std::uint64_t untilMs) {
        for (const Step &step : steps) {
            drainTo(step.atMs);
            stage.receive(step.atMs, step.message, 0);
            drainTo(step.atMs);
        }
        drainTo(untilMs);
        return replies;
    }

    std::uint64_t count(FaultKind kind) const { return faults.log.count(kind); }

    camsim::app::Faults faults;
    camsim::Chain chain;
    camsim::app::FaultStage stage;
    std::vector<camsim::TimedReply> due;
    std::vector<std::string> replies;
};

struct FaultCase {
    const char *name;
    std::vector<std::string> faults;
    std::vector<Step> steps;
    std::uint64_t untilMs;
    std::vector<std::string> replies;
    FaultKind kind;
    std::uint64_t count;
};

class MessagePathFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(MessagePathFaults, ShowTheirBehaviourAndTheirCount) {
    const FaultCase &c = GetParam();
    Staged staged(c.faults);
    EXPECT_EQ(staged.run(c.steps, c.untilMs), c.replies);
    EXPECT_EQ(staged.count(c.kind), c.count);
    EXPECT_EQ(staged.faults.log.byController().count("controller 0"), c.count > 0 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MessagePathFaults,
    testing::Values(
        FaultCase{"latency", {"latency=30"}, {{0, panTiltStop}}, 100, {"30: 90 41 FF", "30: 90 51 FF"},
                  FaultKind::latency, 2},
        // The answer leaves late, and the replies after it on the line wait behind it.
        FaultCase{"slowInquiry",
                  {"slow-inquiry=200"},
                  {{0, modeInquiry}, {10, panTiltStop}},
                  500,
                  {"200: 90 50 02 FF", "200: 90 41 FF", "200: 90 51 FF"},
                  FaultKind::slowInquiry,
                  1},
        // ACK only; the answers of inquiries and IF_Clear stay.
        FaultCase{"noCompletion",
                  {"no-completion"},
                  {{0, panTiltStop}, {10, modeInquiry}, {20, ifClear}},
                  100,
                  {"0: 90 41 FF", "10: 90 50 02 FF", "20: 90 50 FF"},
                  FaultKind::noCompletion,
                  1},
        // Both sockets held: the inquiry is refused; with one free, answered.
        FaultCase{"busyInquiry",
                  {"busy-inquiry"},
                  {{0, absoluteTo40}, {0, absoluteTo40}, {100, modeInquiry}, {4100, modeInquiry}},
                  5000,
                  {"0: 90 41 FF", "0: 90 42 FF", "100: 90 60 03 FF", "4000: 90 51 FF", "4000: 90 52 FF",
                   "4100: 90 50 02 FF"},
                  FaultKind::busyInquiry,
                  1},
        // A message 3 ms after a reply is dropped; one 5 ms after it is heard.
        FaultCase{"deafAfterReply",
                  {"deaf-after-reply=5"},
                  {{0, modeInquiry}, {3, modeInquiry}, {5, modeInquiry}},
                  100,
                  {"0: 90 50 02 FF", "5: 90 50 02 FF"},
                  FaultKind::deafAfterReply,
                  1},
        // After a power on from standby, not after one while on.
        FaultCase{"networkChange",
                  {"network-change"},
                  {{0, powerOff}, {10, powerOn}, {20, powerOn}},
                  100,
                  {"0: 90 41 FF", "0: 90 51 FF", "10: 90 41 FF", "10: 90 51 FF", "10: 90 38 FF", "20: 90 41 FF",
                   "20: 90 51 FF"},
                  FaultKind::networkChange,
                  1},
        FaultCase{"none", {}, {{0, panTiltStop}}, 100, {"0: 90 41 FF", "0: 90 51 FF"}, FaultKind::latency, 0}),
    [](const testing::TestParamInfo<FaultCase> &c) { return std::string(c.param.name); });

TEST(NetworkChange, EveryCameraOfTheChainAnnouncesItAtStart) {
    Staged staged({"network-change"}, 2);
    staged.stage.start(0, 0);
    EXPECT_EQ(staged.run({}, 10), (std::vector<std::string>{"0: 90 38 FF", "0: A0 38 FF"}));
    EXPECT_EQ(staged.count(FaultKind::networkChange), 2u);
    Staged silent({"network-change", "silent"});
    silent.stage.start(0, 0);
    EXPECT_TRUE(silent.run({}, 10).empty()) << "a silent camera announces nothing either";
}

// Latency and the no-completion fault together: the ACK late, no completion.
TEST(Faults, Combine) {
    Staged staged({"latency=40", "no-completion", "busy"});
    EXPECT_EQ(staged.run({{0, panTiltStop}}, 100), (std::vector<std::string>{"40: 90 41 FF", "40: 90 61 41 FF"}));
    EXPECT_EQ(staged.count(FaultKind::latency), 2u);
}

std::vector<std::string> jittered(std::uint64_t seed) {
    Staged staged({"jitter=50"}, 1, seed);
    std::vector<Step> steps;
    for (std::uint64_t t = 0; t < 2000; t += 100) {
        steps.push_back({t, panTiltStop});
    }
    return staged.run(steps, 5000);
}

// Each reply up to 50 ms late, an ACK never behind its completion, and the
// same seed gives the same moments again.
TEST(Jitter, IsDrawnFromTheSeedAndKeepsTheOrder) {
    const std::vector<std::string> first = jittered(7);
    ASSERT_EQ(first.size(), 40u);
    EXPECT_EQ(jittered(7), first);
    EXPECT_NE(jittered(8), first);
    for (std::size_t i = 0; i < first.size(); i += 2) {
        const std::uint64_t sent = i / 2 * 100;
        const std::uint64_t ack = std::stoull(first[i]);
        const std::uint64_t completion = std::stoull(first[i + 1]);
        EXPECT_NE(first[i].find("90 41 FF"), std::string::npos) << first[i];
        EXPECT_NE(first[i + 1].find("90 51 FF"), std::string::npos) << first[i + 1];
        EXPECT_GE(ack, sent);
        EXPECT_LE(ack, sent + 50);
        EXPECT_GE(completion, ack);
    }
    Staged staged({"jitter=50"}, 1, 7);
    staged.run({{0, panTiltStop}, {100, panTiltStop}, {200, panTiltStop}}, 1000);
    EXPECT_GT(staged.count(FaultKind::jitter), 0u) << "each reply drawn late by more than 0 ms is counted";
    EXPECT_LE(staged.count(FaultKind::jitter), 6u);
}

TEST(Garble, ChangesOneByteOfTheReply) {
    camsim::app::Chance chance(3);
    for (int i = 0; i < 100; ++i) {
        visca::Message m = visca::Message::of({0x90, 0x41, 0xFF});
        ASSERT_TRUE(camsim::app::garbleOne(m, chance));
        int changed = 0;
        for (std::size_t b = 0; b < 3; ++b) {
            changed += m.bytes[b] != std::array<std::uint8_t, 3>{0x90, 0x41, 0xFF}[b] ? 1 : 0;
        }
        EXPECT_EQ(changed, 1);
    }
    visca::Message empty;
    EXPECT_FALSE(camsim::app::garbleOne(empty, chance));
}

// --instant: travel arrives the moment it starts, completed after its ACK;
// a drive still takes its time.
TEST(Instant, TravelArrivesAtOnceAndDrivesStillMoveInTime) {
    camsim::ChainOptions options;
    options.instant = true;
    camsim::Chain chain(options);
    const Bytes zoomTo1000 = {0x81, 0x01, 0x04, 0x47, 0x01, 0x00, 0x00, 0x00, 0xFF};
    const Bytes panRight = {0x81, 0x01, 0x06, 0x01, 0x28, 0x28, 0x02, 0x03, 0xFF}; // 10 deg/s
    const Bytes stop = {0x81, 0x01, 0x06, 0x01, 0x28, 0x28, 0x03, 0x03, 0xFF};
    const auto replies =
        camsimtest::run(chain, {{0, absoluteTo40}, {0, zoomTo1000}, {10, panRight}, {1010, stop}}, 2000);
    EXPECT_EQ(replies, (std::vector<std::string>{"0: 90 41 FF", "0: 90 51 FF", "0: 90 41 FF", "0: 90 51 FF",
                                                 "10: 90 41 FF", "10: 90 51 FF", "1010: 90 41 FF", "1010: 90 51 FF"}));
    const camsim::Position p = chain.cameras()[0].position();
    EXPECT_EQ(p.pan, 50 * 1'000'000) << "40 degrees at once, then 10 degrees in a second of driving";
    EXPECT_EQ(p.zoom, 0x1000 * camsim::stepUnits);
}

} // namespace
