// The session's position inquiries on the virtual clock, with the real
// driver and a scripted camera: they leave only after a tick that sent
// nothing and while no frame waits, at most one per camera every 500 ms,
// and the driver's frames leave on the very ticks they leave on without
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kovax.h"
#include "linked_driver.h"
#include "report/output.h"
#include "report/sink.h"
#include "scripted_link.h"
#include "session/host_session.h"
#include "session/position_poll.h"
#include "session/tick_clock.h"
#include "support/scratch_stream.h"
#include "visca/hex.h"

namespace {

using sessiontest::Bytes;
using sessiontest::ScriptedLink;

bool isInquiry(const Bytes &f) { return f.size() > 1 && f[1] == 0x09; }
bool isPanTiltInquiry(const Bytes &f) { return visca::hexBytes(f) == "81 09 06 12 FF"; }

// Every frame as it left, and which frames were still open at each moment.
struct Frames final : ptzhost::Sink {
    struct Left {
        std::uint64_t id = 0;
        std::int64_t timeMs = 0;
        std::uint64_t tick = 0;
        Bytes bytes;
        std::uint8_t camera = 1;
        std::size_t openBefore = 0; // frames sent earlier and not ended yet
    };
    std::vector<Left> left;
    std::map<std::uint64_t, bool> open;
    std::vector<ptzhost::FrameEndRecord> ends;
    std::vector<ptzhost::LinkRecord> links;

    void frame(const ptzhost::FrameRecord &r) override {
        left.push_back({r.id, r.timeMs, r.tick, r.bytes, r.camera, open.size()});
        open[r.id] = true;
    }
    void link(const ptzhost::LinkRecord &r) override { links.push_back(r); }
    void frameEnd(const ptzhost::FrameEndRecord &r) override {
        open.erase(r.frameId);
        ends.push_back(r);
    }
    std::vector<Left> inquiries() const {
        std::vector<Left> out;
        for (const Left &l : left) {
            if (isInquiry(l.bytes)) {
                out.push_back(l);
            }
        }
        return out;
    }
    // The driver's frames: tick and bytes.
    std::vector<std::string> driverFrames() const {
        std::vector<std::string> out;
        for (const Left &l : left) {
            if (!isInquiry(l.bytes)) {
                out.push_back(std::to_string(l.tick) + ": " + visca::hexBytes(l.bytes));
            }
        }
        return out;
    }
};

// A camera that answers commands with an ACK and a completion commandMs
// after them, and inquiries 20 ms after them: pan/tilt at (panWord, 0),
// zoom at zoomWord.
struct Camera {
    std::int64_t commandMs = 20;
    std::uint8_t zoomHigh = 0;
    void operator()(ScriptedLink &link, const Bytes &f, std::int64_t now) const {
        const auto z = static_cast<std::uint8_t>(((f[0] & 0x0Fu) + 8u) << 4);
        if (isPanTiltInquiry(f)) {
            link.reply(now + 20, {z, 0x50, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0xFF});
        } else if (isInquiry(f)) {
            link.reply(now + 20, {z, 0x50, zoomHigh, 0x00, 0x00, 0x00, 0xFF});
        } else {
            link.reply(now + commandMs, {z, 0x41, 0xFF});
            link.reply(now + commandMs, {z, 0x51, 0xFF});
        }
    }
};

struct Rig {
    Rig(Camera camera, std::uint8_t cameras, bool polled, bool reconnect = false)
        : link([this] { return clock.nowMs(); }, camera), poll(cameras),
          session(api, caps, clock, output, link, settings(cameras, reconnect)) {
        output.setWarningStream(nullptr);
        output.addSink(frames);
        if (polled) {
            output.addSink(poll);
            session.pollPositions(&poll);
        }
        std::vector<std::optional<std::string>> parameters;
        for (std::uint8_t k = 0; k < cameras; ++k) {
            parameters.emplace_back("<parameter name='address'>" + std::to_string(k) + "</parameter>");
        }
        created = session.create(parameters);
    }
    ~Rig() { std::fclose(text); }
    static ptzhost::SessionSettings settings(std::uint8_t cameras, bool reconnect) {
        ptzhost::SessionSettings s;
        s.cameras = cameras;
        s.reconnect = reconnect;
        s.replyTimeoutMs = 1000;
        s.realTimeReplies = false; // the scripted camera is timed on the virtual clock
        return s;
    }
    void wait(std::int64_t ms) {
        for (std::int64_t t = 0; t < ms; t += 200) {
            session.advance();
        }
    }

    ptzhost::DriverApi api = sessiontest::linkedDriver();
    ptzhost::Capabilities caps = sessiontest::linkedCapabilities();
    ptzhost::TickClock clock{200, true};
    std::FILE *text = testing_support::discardingStream(); // written, never read
    ptzhost::Output output{ptzhost::textFormat, text};
    Frames frames;
    ScriptedLink link;
    ptzhost::PositionPoll poll;
    ptzhost::HostSession session;
    bool created = false;
};

// What an operator does on the page: pans, stops, zooms, recalls, pans
// again and holds still in between.
void operate(Rig &r) {
    r.wait(2000);
    r.session.move(3000, 0, 0, ptzhost::lineOfPage, "move 3000 0 0");
    r.wait(1400);
    r.session.move(0, 0, 0, ptzhost::lineOfPage, "stop");
    r.wait(1200);
    r.session.move(0, 0, 2000, ptzhost::lineOfPage, "move 0 0 2000");
    r.wait(600);
    r.session.move(0, 0, 0, ptzhost::lineOfPage, "stop");
    r.wait(800);
    r.session.execute(execPresetRecall, 2, ptzhost::lineOfPage, "preset recall 2");
    r.wait(3000);
}

// Each inquiry: none while a frame waits, none on a tick the driver sent a
// frame on, and each camera's at least PositionPoll::intervalMs apart.
void expectPolite(const Frames &frames) {
    std::map<std::uint64_t, bool> driverTicks;
    for (const Frames::Left &l : frames.left) {
        if (!isInquiry(l.bytes)) {
            driverTicks[l.tick] = true;
        }
    }
    std::map<std::uint8_t, std::int64_t> lastAsked;
    for (const Frames::Left &q : frames.inquiries()) {
        EXPECT_EQ(q.openBefore, 0u) << "inquiry at " << q.timeMs << " ms while a frame waited";
        EXPECT_FALSE(driverTicks.count(q.tick)) << "inquiry on tick " << q.tick << ", a tick of the driver's";
        if (const auto it = lastAsked.find(q.camera); it != lastAsked.end()) {
            EXPECT_GE(q.timeMs - it->second, ptzhost::PositionPoll::intervalMs)
                << "camera " << int{q.camera} << " asked at " << it->second << " and " << q.timeMs << " ms";
        }
        lastAsked[q.camera] = q.timeMs;
    }
}

TEST(PositionPoll, TakesNoTickOfTheDriversAndAsksAtMostEveryIntervalPerCamera) {
    struct Line {
        const char *name;
        Camera camera;
        std::uint8_t cameras;
    };
    const Line lines[] = {
        {"a quick camera", Camera{20}, 1},
        {"a camera that takes 700 ms over each command", Camera{700}, 1},
        {"two cameras on the line", Camera{20}, 2},
    };
    for (const Line &line : lines) {
        SCOPED_TRACE(line.name);
        Rig polled(line.camera, line.cameras, true);
        Rig plain(line.camera, line.cameras, false);
        ASSERT_TRUE(polled.created && plain.created);
        for (Rig *r : {&polled, &plain}) {
            for (std::uint8_t k = line.cameras; k >= 1; --k) {
                r->session.select(k);
                operate(*r);
            }
            r->session.pollPositions(nullptr);
            r->session.wrapUp();
        }
        // The driver's frames leave on the same ticks with the inquiries as without.
        EXPECT_EQ(polled.frames.driverFrames(), plain.frames.driverFrames());
        expectPolite(polled.frames);
        // Every camera is asked, and every inquiry is answered.
        const auto asked = polled.frames.inquiries();
        for (std::uint8_t k = 1; k <= line.cameras; ++k) {
            EXPECT_GT(std::count_if(asked.begin(), asked.end(), [k](const Frames::Left &l) { return l.camera == k; }),
                      5)
                << "camera " << int{k};
        }
        std::vector<std::string> driverFates[2];
        for (int i = 0; i < 2; ++i) {
            for (const ptzhost::FrameEndRecord &e : (i == 0 ? polled : plain).frames.ends) {
                if (isInquiry(e.frame)) {
                    EXPECT_EQ(e.fate, ptzhost::Fate::completed) << visca::hexBytes(e.frame) << " at " << e.timeMs;
                } else {
                    driverFates[i].push_back(visca::hexBytes(e.frame) + " " + std::to_string(static_cast<int>(e.fate)));
                }
            }
        }
        EXPECT_EQ(driverFates[0], driverFates[1]);
        EXPECT_TRUE(plain.frames.inquiries().empty());
    }
}

// While the camera is away nothing is asked: an inquiry could only be
// dropped unsent and counted against the run. Once it is back the poll
// goes on.
TEST(PositionPoll, AsksNothingWhileTheCameraIsAway) {
    Rig r(Camera{20}, 1, true, true);
    ASSERT_TRUE(r.created);
    r.link.closeAtMs = 2000;
    r.link.backAtMs = 6000;
    r.wait(9000);
    ASSERT_GE(r.frames.links.size(), 2u);
    const ptzhost::LinkRecord &back = r.frames.links.back();
    ASSERT_EQ(back.state, ptzhost::LinkRecord::State::back);
    EXPECT_EQ(back.dropped, 0u);
    const std::int64_t lostAt = r.frames.links.front().timeMs;
    const auto asked = r.frames.inquiries();
    EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [&](const Frames::Left &l) { return l.timeMs < lostAt; }));
    EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [&](const Frames::Left &l) { return l.timeMs > back.timeMs; }));
    for (const Frames::Left &l : asked) {
        EXPECT_FALSE(l.timeMs > lostAt && l.timeMs < back.timeMs) << "asked at " << l.timeMs << " ms, while away";
    }
    r.session.pollPositions(nullptr);
    r.session.wrapUp();
}

TEST(PositionPoll, AsksNothingWhileTheDriverSendsOnEveryTick) {
    Rig rig(Camera{20}, 1, true);
    ASSERT_TRUE(rig.created);
    rig.wait(600);
    const std::size_t before = rig.frames.inquiries().size();
    for (int i = 0; i < 20; ++i) { // a new speed before every tick
        rig.session.move(1000 + 100 * (i % 2), 0, 0, ptzhost::lineOfPage, "move");
        rig.session.advance();
    }
    EXPECT_EQ(rig.frames.inquiries().size(), before);
    rig.session.move(0, 0, 0, ptzhost::lineOfPage, "stop");
    rig.wait(1200);
    EXPECT_GT(rig.frames.inquiries().size(), before);
    expectPolite(rig.frames);
}

// Which inquiry: pan/tilt first, the zoom once, again while the zoom may
// move, and pan/tilt in between.
TEST(PositionPoll, AsksTheZoomWhileItMayMoveAndPanTiltOtherwise) {
    ptzhost::PositionPoll poll(1);
    std::string asked;
    std::int64_t now = 0;
    const auto ask = [&](int times) {
        for (int i = 0; i < times; ++i, now += 600) {
            const auto a = poll.next(now, false);
            ASSERT_TRUE(a.has_value());
            asked += a->inquiry == ptzhost::PositionPoll::Inquiry::zoom ? 'z' : 'p';
        }
    };
    const auto zoomReads = [&](std::int64_t value) {
        ptzhost::ReplyRecord r;
        r.frameId = 1;
        r.fields.push_back({"zoom position", value});
        poll.reply(r);
    };
    ask(2);
    zoomReads(0);  // a first reading: one more, to see it stands
    ask(2);
    zoomReads(0);
    ask(3);
    EXPECT_EQ(asked, "pzpzppp");
    asked.clear();
    ptzhost::FrameRecord zoomDrive;
    zoomDrive.bytes = {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF};
    poll.frame(zoomDrive);
    ask(2);
    zoomReads(0x1000);
    ask(2);
    zoomReads(0x1000);
    ask(2);
    EXPECT_EQ(asked, "zpzppp");
    // Not again within the interval, nor while frames wait.
    EXPECT_FALSE(poll.next(now - 600 + ptzhost::PositionPoll::intervalMs - 1, false));
    EXPECT_FALSE(poll.next(now + 10000, true));
    // Someone else may have moved the zoom: it is asked again in time.
    asked.clear();
    ask(10);
    EXPECT_NE(asked.find('z'), std::string::npos) << asked;
}

// A camera that answers an inquiry with an error is not asked it again.
TEST(PositionPoll, AsksNoMoreWhatTheCameraRefuses) {
    ptzhost::PositionPoll poll(2);
    const auto refuse = [&](std::uint8_t camera, Bytes frame) {
        ptzhost::FrameEndRecord end;
        end.camera = camera;
        end.frame = std::move(frame);
        end.fate = ptzhost::Fate::error;
        end.errorCode = 0x02;
        poll.frameEnd(end);
    };
    refuse(1, {0x81, 0x09, 0x04, 0x47, 0xFF});
    std::string asked;
    for (std::int64_t now = 0; now < 12000; now += 600) {
        while (const auto a = poll.next(now, false)) {
            asked += std::to_string(a->camera) + (a->inquiry == ptzhost::PositionPoll::Inquiry::zoom ? "z" : "p");
        }
    }
    EXPECT_EQ(asked.find("1z"), std::string::npos) << asked;
    EXPECT_NE(asked.find("1p"), std::string::npos) << asked;
    EXPECT_NE(asked.find("2z"), std::string::npos) << asked;
    refuse(1, {0x81, 0x09, 0x06, 0x12, 0xFF});
    asked.clear();
    for (std::int64_t now = 12000; now < 15000; now += 600) {
        while (const auto a = poll.next(now, false)) {
            asked += std::to_string(a->camera);
        }
    }
    EXPECT_EQ(asked.find('1'), std::string::npos) << asked;
    EXPECT_FALSE(asked.empty());
}

} // namespace
