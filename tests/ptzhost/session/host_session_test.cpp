// The host session in process: the real driver, a scripted camera behind a
// Link, the virtual clock. Each case is a script of the host's calls, what
// the camera answers and when, and the fates the session must decide for
// the frames, as the records carry them; the timeline's counts are checked
// against the end record's on every case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/capabilities.h"
#include "driver/driver_loader.h"
#include "kovax.h"
#include "report/output.h"
#include "report/sink.h"
#include "timeline/timeline.h"
#include "timeline/timeline_recorder.h"
#include "scripted_link.h"
#include "session/host_session.h"
#include "session/tick_clock.h"
#include "visca/hex.h"

namespace {

using ptzhost::Fate;
using sessiontest::Bytes;
using sessiontest::ScriptedLink;

// What a printer learns of each frame from the records alone.
struct Fates final : ptzhost::Sink {
    struct Seen {
        Bytes bytes;
        ptzhost::FrameFate fate;
    };
    std::map<std::uint64_t, Seen> frames;
    std::vector<std::uint64_t> order;
    std::vector<ptzhost::CallRecord> calls;
    std::vector<std::string> errors;
    std::optional<ptzhost::EndRecord> ended;

    void frame(const ptzhost::FrameRecord &r) override {
        frames[r.id] = {r.bytes, r.fate};
        order.push_back(r.id);
        for (const ptzhost::ReplyRecord &reply : r.replies) {
            this->reply(reply);
        }
    }
    void reply(const ptzhost::ReplyRecord &r) override {
        if (r.frameId != 0 && ptzhost::ended(r.ended.fate)) {
            frames[r.frameId].fate = r.ended;
        }
    }
    void unanswered(const ptzhost::UnansweredRecord &r) override {
        frames[r.frameId].fate.fate = ptzhost::fateOf(r.cutOff);
    }
    void call(const ptzhost::CallRecord &r) override { calls.push_back(r); }
    void error(const ptzhost::ErrorRecord &r) override { errors.push_back(r.message); }
    void end(const ptzhost::EndRecord &r) override { ended = r; }

    // The frames in the order they left: "81 01 04 38 02 FF" and its fate.
    std::vector<std::pair<std::string, Fate>> list() const {
        std::vector<std::pair<std::string, Fate>> out;
        for (const std::uint64_t id : order) {
            out.emplace_back(visca::hexBytes(frames.at(id).bytes), frames.at(id).fate.fate);
        }
        return out;
    }
};

ptzhost::Capabilities driverCapabilities() {
    ptzhost::Capabilities caps;
    std::string error;
    ptzhost::parseCapabilities(kovax_getCapabilities(), caps, error);
    return caps;
}

bool stopFlag = false;
bool hurryFlag = false;
bool stopRequested() noexcept { return stopFlag; }
bool hurryRequested() noexcept { return hurryFlag; }
int stopSignal() noexcept { return stopFlag ? 15 : 0; }

// The address nibble of the camera a frame goes to, as its replies carry it.
std::uint8_t replier(const Bytes &frame) {
    return static_cast<std::uint8_t>(((frame[0] & 0x0Fu) + 8u) << 4);
}

bool isBroadcast(const Bytes &f) { return f[0] == 0x88; }
bool isInquiry(const Bytes &f) { return f.size() > 1 && f[1] == 0x09; }
bool isCancel(const Bytes &f) { return f.size() == 3 && (f[1] & 0xF0u) == 0x20; }
bool isRecall(const Bytes &f) { return f.size() == 7 && f[2] == 0x04 && f[3] == 0x3F && f[4] == 0x02; }

// A camera that answers each frame delayMs after it: broadcasts come back,
// inquiries get a zoom-position answer, commands an ACK and a completion
// (a recall its completion arrivalMs after the ACK, unless never).
struct Answering {
    std::int64_t delayMs = 0;
    std::optional<std::int64_t> recallArrivesMs = 400;
    void operator()(ScriptedLink &link, const Bytes &f, std::int64_t now) const {
        const std::int64_t at = now + delayMs;
        const auto z = replier(f);
        if (isBroadcast(f)) {
            link.reply(at, f);
        } else if (isInquiry(f)) {
            link.reply(at, {z, 0x50, 0x00, 0x00, 0x00, 0x00, 0xFF});
        } else if (isCancel(f)) {
            link.reply(at, {z, static_cast<std::uint8_t>(0x60 | (f[1] & 0x0F)), 0x04, 0xFF});
        } else if (isRecall(f)) {
            link.reply(at, {z, 0x42, 0xFF});
            if (recallArrivesMs) {
                link.reply(at + *recallArrivesMs, {z, 0x52, 0xFF});
            }
        } else {
            link.reply(at, {z, 0x41, 0xFF});
            link.reply(at, {z, 0x51, 0xFF});
        }
    }
};

struct Rig {
    explicit Rig(ScriptedLink::Camera camera, ptzhost::SessionSettings settings)
        : link([this] { return clock.nowMs(); }, std::move(camera)),
          session(api, caps, clock, output, link, withFlags(settings)) {
        output.addSink(fates);
        output.addSink(timeline);
        std::vector<std::optional<std::string>> parameters;
        for (std::uint8_t k = 0; k < settings.cameras; ++k) {
            parameters.emplace_back("<parameter name='address'>" + std::to_string(k) + "</parameter>");
        }
        created = session.create(parameters);
    }
    ~Rig() {
        if (text != nullptr) {
            std::fclose(text);
        }
    }
    static ptzhost::SessionSettings withFlags(ptzhost::SessionSettings s) {
        s.realTimeReplies = false; // the scripted camera is timed on the virtual clock
        s.stopRequested = &stopRequested;
        s.hurryRequested = &hurryRequested;
        s.stopSignal = &stopSignal;
        return s;
    }
    // Ticks for ms of the virtual clock, as a script's wait does.
    void wait(std::int64_t ms) {
        for (std::int64_t t = 0; t < ms && session.deviceError().empty() && !session.mustStop(); t += 200) {
            session.advance();
        }
    }

    ptzhost::DriverApi api{kovax_getModelList, kovax_getCapabilities, kovax_init,
                           kovax_release,      kovax_movePtz,         kovax_execute};
    ptzhost::Capabilities caps = driverCapabilities();
    ptzhost::TickClock clock{200, true};
    std::FILE *text = std::tmpfile();
    ptzhost::Output output{ptzhost::textFormat, text};
    Fates fates;
    ptzhost::TimelineRecorder timeline;
    ScriptedLink link;
    ptzhost::HostSession session;
    bool created = false;
};

const std::string focusAuto = "81 01 04 38 02 FF";
const std::string focusManual = "81 01 04 38 03 FF";
const std::string panRight = "81 01 06 01 A6 28 02 03 FF";
const std::string panStop = "81 01 06 01 28 28 03 03 FF";
const std::string recall2 = "81 01 04 3F 02 02 FF";
const std::string zoomInquiry = "81 09 04 47 FF";
const Bytes slowPan = {0x81, 0x01, 0x06, 0x02, 0x01, 0x01, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};

struct Case {
    const char *name;
    ptzhost::SessionSettings settings;
    std::function<void(ScriptedLink &, const Bytes &, std::int64_t)> camera;
    std::function<void(Rig &)> script;
    // Frames that must leave in this order (others may come between), each
    // with the fate the records give it.
    std::vector<std::pair<std::string, Fate>> expected;
    std::vector<std::string> absent; // frames that must not leave
    bool failed;                     // the run fails: exit status 3
    ptzhost::EndReason reason = ptzhost::EndReason::scriptDone;
    // Text an error record (a warning) must hold; empty: none is expected.
    std::string warning = {};
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

ptzhost::SessionSettings timeout(std::int64_t ms, std::uint8_t cameras = 1) {
    ptzhost::SessionSettings s;
    s.replyTimeoutMs = ms;
    s.cameras = cameras;
    return s;
}

const Case cases[] = {
    {"RecallAndInquiryOnOneTickEachKeepTheirOwnFate", timeout(1000), Answering{},
     [](Rig &r) {
         r.session.execute(execPresetRecall, 2, 1, "preset recall 2");
         r.wait(200);
         r.session.sendRaw(Bytes{0x81, 0x09, 0x04, 0x47, 0xFF}, 2, "inquire zoom-position");
         r.wait(800);
     },
     {{recall2, Fate::completed}, {zoomInquiry, Fate::completed}}, {}, false},
    {"TwoCamerasOnOneTickEachKeepTheirOwnFate", timeout(1000, 2), Answering{},
     [](Rig &r) {
         r.session.move(1000, 0, 0, 1, "move 1000 0 0");
         r.session.select(2);
         r.session.move(0, 1000, 0, 3, "move 0 1000 0");
         r.wait(600);
         r.session.move(0, 0, 0, 4, "stop");
         r.session.select(1);
         r.session.move(0, 0, 0, 6, "stop");
     },
     {{focusAuto, Fate::completed}, {"82 01 04 38 02 FF", Fate::completed}, {"81 01 06 01 6E 28 02 03 FF", Fate::completed},
      {"82 01 06 01 28 60 03 01 FF", Fate::completed}, {panStop, Fate::completed}, {"82 01 06 01 28 28 03 03 FF", Fate::completed}},
     {}, false},
    {"BroadcastIfClearCancelsAFrameThatWaits", timeout(5000), Answering{0, std::nullopt},
     [](Rig &r) {
         r.session.sendRaw(slowPan, 1, "send slow pan");
         r.session.execute(execPresetRecall, 2, 2, "preset recall 2");
         r.wait(400);
         r.session.sendRaw(Bytes{0x88, 0x01, 0x00, 0x01, 0xFF}, 4, "send 88 01 00 01 FF");
         r.wait(400);
     },
     {{recall2, Fate::cancelled}, {"88 01 00 01 FF", Fate::unawaited}}, {}, false},
    {"TheRunsOwnCancelIsNoFailure", timeout(5000), Answering{0, std::nullopt},
     [](Rig &r) {
         r.session.execute(execPresetRecall, 2, 1, "preset recall 2");
         r.wait(400);
         r.session.sendRaw(Bytes{0x81, 0x22, 0xFF}, 3, "send 81 22 FF");
         r.wait(400);
     },
     {{recall2, Fate::cancelled}, {"81 22 FF", Fate::completed}}, {}, false},
    {"TheCamerasOwnCancelFailsTheRun", timeout(5000),
     [](ScriptedLink &link, const Bytes &f, std::int64_t now) {
         if (isRecall(f)) {
             link.reply(now, {0x90, 0x42, 0xFF});
             link.reply(now + 400, {0x90, 0x62, 0x04, 0xFF});
         } else {
             Answering{}(link, f, now);
         }
     },
     [](Rig &r) {
         r.session.execute(execPresetRecall, 2, 1, "preset recall 2");
         r.wait(1000);
     },
     {{recall2, Fate::cancelled}}, {}, true},
    {"ACameraSlowerThanTheTimeoutGetsItsLateRepliesAndAWarning", timeout(400), Answering{700},
     [](Rig &r) {
         r.session.execute(execFocusAuto, 0, 1, "focus auto");
         r.wait(200);
         r.session.execute(execFocusManual, 0, 2, "focus manual");
         r.wait(2000);
     },
     {{focusAuto, Fate::unanswered}, {focusManual, Fate::unanswered}}, {}, true, ptzhost::EndReason::scriptDone,
     "800 ms after its frame; --reply-timeout 1500 would cover it"}, // 700 ms, read at the next tick
    {"ALateAckWhileAnotherFrameWaitsLeavesItAmbiguous", timeout(400),
     [](ScriptedLink &link, const Bytes &f, std::int64_t now) {
         Answering{f == Bytes{0x81, 0x01, 0x04, 0x38, 0x02, 0xFF} ? 700 : 0}(link, f, now);
     },
     [](Rig &r) {
         r.session.execute(execFocusAuto, 0, 1, "focus auto");
         r.wait(600);
         r.session.execute(execFocusManual, 0, 2, "focus manual");
         r.wait(1000);
     },
     {{focusAuto, Fate::unanswered}, {focusManual, Fate::ambiguous}}, {}, true, ptzhost::EndReason::scriptDone,
     "--reply-timeout"},
    {"AClosedConnectionCutsOffTheFrameThatWaits", timeout(1000),
     [](ScriptedLink &link, const Bytes &, std::int64_t) { link.closeAtMs = 600; },
     [](Rig &r) {
         r.session.execute(execFocusAuto, 0, 1, "focus auto");
         r.wait(2000);
     },
     {{focusAuto, Fate::cutOff}}, {}, true, ptzhost::EndReason::connectionClosed},
    {"AScriptThatEndsWhilePanningStopsBeforeTheManualFocusFrame", timeout(1000), Answering{},
     [](Rig &r) {
         r.session.move(3000, 0, 0, 1, "move 3000 0 0");
         r.wait(1000);
     },
     {{panRight, Fate::completed}, {panStop, Fate::completed}, {focusManual, Fate::completed}}, {}, false},
    {"AStopRequestDuringTheCountdownDropsIt", timeout(1000),
     [](ScriptedLink &link, const Bytes &f, std::int64_t now) {
         Answering{}(link, f, now);
         if (visca::hexBytes(f) == panStop) {
             stopFlag = true; // the signal comes as the stop leaves
         }
     },
     [](Rig &r) {
         r.session.move(3000, 0, 0, 1, "move 3000 0 0");
         r.wait(1000);
     },
     {{panRight, Fate::completed}, {panStop, Fate::completed}}, {focusManual}, false, ptzhost::EndReason::signal},
    {"ASecondStopRequestSendsTheStopAndWaitsForNoAnswer", timeout(1000),
     [](ScriptedLink &, const Bytes &, std::int64_t) {},
     [](Rig &r) {
         r.session.move(3000, 0, 0, 1, "move 3000 0 0");
         stopFlag = true;
         hurryFlag = true;
     },
     {{focusAuto, Fate::notWaited}, {panStop, Fate::notWaited}}, {panRight, focusManual}, false,
     ptzhost::EndReason::signal},
};

class SessionCase : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override { stopFlag = hurryFlag = false; }
};

TEST_P(SessionCase, DecidesEachFramesFate) {
    const Case &c = GetParam();
    stopFlag = hurryFlag = false;
    Rig rig(c.camera, c.settings);
    ASSERT_TRUE(rig.created);
    c.script(rig);
    rig.session.wrapUp(ptzhost::EndReason::scriptDone);

    const auto seen = rig.fates.list();
    std::string all;
    for (const auto &[bytes, fate] : seen) {
        all.append(bytes).append(" -> ").append(std::to_string(static_cast<int>(fate))).append("\n");
    }
    auto from = seen.begin();
    for (const auto &want : c.expected) {
        const auto it = std::find_if(from, seen.end(), [&](const auto &s) { return s.first == want.first; });
        ASSERT_NE(it, seen.end()) << want.first << " did not leave in order\n" << all;
        EXPECT_EQ(static_cast<int>(it->second), static_cast<int>(want.second)) << want.first << "\n" << all;
        from = it + 1;
    }
    for (const std::string &bytes : c.absent) {
        EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [&](const auto &s) { return s.first == bytes; }))
            << bytes << " left\n" << all;
    }
    // Every frame's fate is decided by the end.
    for (const auto &[bytes, fate] : seen) {
        EXPECT_NE(fate, Fate::open) << bytes << "\n" << all;
    }
    EXPECT_EQ(rig.session.cameraFailed(), c.failed) << all;
    ASSERT_TRUE(rig.fates.ended.has_value());
    EXPECT_EQ(rig.fates.ended->reason, c.reason);
    // The picture counts what the end line counts.
    const ptzhost::Outcomes drawn = ptzhost::timeline::frameOutcomes(rig.timeline.run().frames);
    EXPECT_EQ(ptzhost::outcomeText(drawn), ptzhost::outcomeText(rig.fates.ended->outcomes)) << all;
    const auto late = std::count_if(rig.fates.errors.begin(), rig.fates.errors.end(), [](const std::string &e) {
        return e.find("replies come later than --reply-timeout") != std::string::npos;
    });
    std::string errors;
    for (const std::string &e : rig.fates.errors) {
        errors.append(e).append("\n");
    }
    if (c.warning.empty()) {
        EXPECT_TRUE(rig.fates.errors.empty()) << errors;
    } else {
        EXPECT_EQ(late, 1) << "one warning, not one per reply\n" << errors;
        EXPECT_NE(errors.find(c.warning), std::string::npos) << errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionCase, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// The way out's stop comes from the host, at once, before the countdown.
TEST(SessionWayOut, TheHostsStopIsTheFirstCallAfterTheLastLine) {
    stopFlag = hurryFlag = false;
    Rig rig(Answering{}, timeout(1000));
    ASSERT_TRUE(rig.created);
    rig.session.move(3000, 0, 0, 1, "move 3000 0 0");
    rig.wait(1000);
    const std::int64_t lastLineMs = rig.clock.nowMs();
    rig.session.wrapUp();
    ASSERT_GE(rig.fates.calls.size(), 2u);
    EXPECT_EQ(rig.fates.calls[1].line, -1);
    EXPECT_EQ(rig.fates.calls[1].command, "stop");
    EXPECT_EQ(rig.fates.calls[1].timeMs, lastLineMs);
}

} // namespace
