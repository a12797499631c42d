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

#include "kovax.h"
#include "linked_driver.h"
#include "report/output.h"
#include "report/sink.h"
#include "report/unanswered_hint.h"
#include "report/warnings.h"
#include "scripted_link.h"
#include "session/host_session.h"
#include "session/tick_clock.h"
#include "support/scratch_stream.h"
#include "timeline/timeline.h"
#include "timeline/timeline_recorder.h"
#include "visca/hex.h"

namespace {

using ptzhost::Fate;
using sessiontest::Bytes;
using sessiontest::ScriptedLink;

// What a printer learns of each frame from the records alone.
struct Fates final : ptzhost::Sink {
    struct Seen {
        Bytes bytes;
        std::int64_t timeMs = 0;                    // when it left
        std::optional<ptzhost::FrameEndRecord> end; // none: still open
        int ends = 0;                               // how many end records it got
    };
    std::map<std::uint64_t, Seen> frames;
    std::vector<std::uint64_t> order;
    std::vector<ptzhost::CallRecord> calls;
    std::vector<ptzhost::ReplyRecord> replies;
    std::vector<std::string> errors;
    std::vector<ptzhost::WarningRecord> warnings;
    std::vector<ptzhost::LinkRecord> links;
    std::optional<ptzhost::EndRecord> ended;
    bool endBeforeFrame = false;

    void frame(const ptzhost::FrameRecord &r) override {
        frames[r.id].bytes = r.bytes;
        frames[r.id].timeMs = r.timeMs;
        order.push_back(r.id);
        for (const ptzhost::ReplyRecord &reply : r.replies) {
            replies.push_back(reply);
        }
    }
    void reply(const ptzhost::ReplyRecord &r) override { replies.push_back(r); }
    void frameEnd(const ptzhost::FrameEndRecord &r) override {
        endBeforeFrame = endBeforeFrame || frames.find(r.frameId) == frames.end();
        frames[r.frameId].end = r;
        ++frames[r.frameId].ends;
    }
    void call(const ptzhost::CallRecord &r) override { calls.push_back(r); }
    void error(const ptzhost::ErrorRecord &r) override { errors.push_back(r.message); }
    void warning(const ptzhost::WarningRecord &r) override { warnings.push_back(r); }
    void link(const ptzhost::LinkRecord &r) override { links.push_back(r); }
    void end(const ptzhost::EndRecord &r) override { ended = r; }

    // The frames in the order they left: "81 01 04 38 02 FF" and its fate
    // (open: -1).
    std::vector<std::pair<std::string, int>> list() const {
        std::vector<std::pair<std::string, int>> out;
        for (const std::uint64_t id : order) {
            const Seen &s = frames.at(id);
            out.emplace_back(visca::hexBytes(s.bytes), s.end ? static_cast<int>(s.end->fate) : -1);
        }
        return out;
    }
    // The outcomes counted by the test from the frame ends it saw.
    ptzhost::Outcomes counted() const {
        ptzhost::Outcomes o;
        for (const auto &[id, s] : frames) {
            ++o.frames;
            if (!s.end) {
                continue;
            }
            switch (s.end->fate) {
            case Fate::completed: ++o.completed; break;
            case Fate::error: ++o.errors; break;
            case Fate::unanswered:
            case Fate::cutOff: ++o.unanswered; break;
            case Fate::cancelled:
                ++o.cancelled;
                o.cancelledByCamera += s.end->cancelledBy == 0 ? 1 : 0;
                break;
            case Fate::notWaited: ++o.notWaited; break;
            case Fate::ambiguous: ++o.ambiguous; break;
            case Fate::unawaited: break;
            }
        }
        return o;
    }
};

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
bool isIfClear(const Bytes &f) { return f.size() == 5 && f[1] == 0x01 && f[2] == 0x00 && f[3] == 0x01; }

// A camera that answers each frame delayMs after it: broadcasts come back,
// inquiries get a zoom-position answer, IF_Clear to its address its
// completion alone, commands an ACK and a completion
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
        } else if (isIfClear(f)) {
            link.reply(at, {z, 0x50, 0xFF});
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
    explicit Rig(ScriptedLink::Camera camera, ptzhost::SessionSettings settings, bool numbered = false)
        : hint(settings.replyTimeoutMs), link([this] { return clock.nowMs(); }, std::move(camera)),
          session(api, caps, clock, output, link, withFlags(settings)) {
        link.numbered = numbered;
        output.setWarningStream(nullptr);
        output.addSink(fates);
        output.addSink(timeline);
        output.addSink(hint);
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

    ptzhost::DriverApi api = sessiontest::linkedDriver();
    ptzhost::Capabilities caps = sessiontest::linkedCapabilities();
    ptzhost::TickClock clock{200, true};
    std::FILE *text = testing_support::discardingStream(); // written, never read
    ptzhost::Output output{ptzhost::textFormat, text};
    Fates fates;
    ptzhost::TimelineRecorder timeline;
    ptzhost::UnansweredHint hint;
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
const Bytes zoomTele = {0x81, 0x01, 0x04, 0x47, 0x01, 0x00, 0x00, 0x00, 0xFF}; // zoom direct
const Bytes zoomWide = {0x81, 0x01, 0x04, 0x47, 0x00, 0x00, 0x00, 0x00, 0xFF};
const std::string zoomTeleText = "81 01 04 47 01 00 00 00 FF";
const std::string zoomWideText = "81 01 04 47 00 00 00 00 FF";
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
    // Text the warnings must hold; empty: none is expected.
    std::string warning = {};
    bool numbered = false; // VISCA over IP: sequence numbers on every message and reply
    // Further checks of the records the run left.
    std::function<void(const Rig &)> check = {};
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

ptzhost::SessionSettings reconnecting(std::int64_t replyTimeoutMs) {
    ptzhost::SessionSettings s;
    s.replyTimeoutMs = replyTimeoutMs;
    s.reconnect = true;
    return s;
}

const std::string ifClear = "88 01 00 01 FF";
const std::string hostPanStop = "81 01 06 01 01 01 03 03 FF";

// The link states the records gave, in order: "lost retrying back".
std::string linkStates(const Fates &f) {
    std::string states;
    for (const ptzhost::LinkRecord &r : f.links) {
        states.append(states.empty() ? "" : " ").append(ptzhost::linkStateName(r.state));
    }
    return states;
}

// The calls of the host (line -1) by their command, in order.
std::vector<std::string> hostCalls(const Fates &f) {
    std::vector<std::string> out;
    for (const ptzhost::CallRecord &c : f.calls) {
        if (c.line == ptzhost::lineOfHost) {
            out.push_back(c.command + " " + ptzhost::argumentList(c.args));
        }
    }
    return out;
}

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
     // At least 600 ms after whichever of the two given-up frames it answers.
     "600 ms after its frame; --reply-timeout 1000 would cover it"},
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
     // The late ACK that follows could be either frame's: no delay is
     // certain enough for advice, and the hint says why instead.
     {{focusAuto, Fate::unanswered}, {focusManual, Fate::ambiguous}}, {}, true, ptzhost::EndReason::scriptDone, "",
     false,
     [](const Rig &r) {
         EXPECT_NE(r.hint.text().value_or("").find("cannot be told from those of later frames"), std::string::npos)
             << r.hint.text().value_or("");
     }},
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

    // The faults of a camera or a line, one case each.
    //
    // A camera 1.2 s late over a line, five frames written 200 ms apart:
    // each waits for the answer of the one before it, or for its reply
    // timeout, so the second leaves as the first is given up, and the third
    // and fourth, whose turn does not come within the reply timeout, are
    // given up unsent. Once the first is given up no later one can be told
    // from its replies, and none is completed, the last least of all; the
    // late replies are no replies "that answered no frame".
    {"ALateCameraOverALineCompletesNoFrameWithAnotherFramesReplies", timeout(1000), Answering{1200},
     [](Rig &r) {
         for (int k = 0; k < 5; ++k) {
             r.session.sendRaw(k % 2 == 0 ? zoomTele : zoomWide, k + 1, "send zoom");
             r.wait(200);
         }
         r.wait(3000);
     },
     {{zoomTeleText, Fate::unanswered}, {zoomWideText, Fate::ambiguous}, {zoomTeleText, Fate::ambiguous}},
     // The last reply could be any of the frames': at least 1200 ms after
     // the youngest, which is the delay for certain.
     {}, true, ptzhost::EndReason::scriptDone, "one came 1200 ms after its frame; --reply-timeout 2000", false,
     [](const Rig &r) {
         EXPECT_EQ(r.fates.order.size(), 3u);
         EXPECT_EQ(r.fates.ended->dropped, 2u) << "the third and the fourth, never sent";
         const auto notSent = std::count_if(r.fates.warnings.begin(), r.fates.warnings.end(), [](const auto &w) {
             return w.kind == ptzhost::WarningRecord::Kind::notSent;
         });
         EXPECT_EQ(notSent, 2);
         EXPECT_EQ(r.fates.ended->unmatched, 0u) << "the camera sent nothing that was not asked";
         EXPECT_GE(r.fates.ended->late, 1u);
         EXPECT_EQ(r.fates.ended->outcomes.completed, 0u);
         EXPECT_NE(r.hint.text().value_or("").find("later than --reply-timeout (1000 ms)"), std::string::npos)
             << r.hint.text().value_or("");
     }},
    // VISCA over IP, loss: the camera never got the third message; its
    // number names no reply, and the others keep their own.
    {"OverIpALostMessageIsUnansweredAndMovesNoReply", timeout(1000),
     [](ScriptedLink &link, const Bytes &f, std::int64_t now) {
         if (link.sequence() != 3) {
             Answering{100}(link, f, now);
         }
     },
     [](Rig &r) {
         for (int k = 0; k < 4; ++k) {
             r.session.sendRaw(k % 2 == 0 ? zoomTele : zoomWide, k + 1, "send zoom");
             r.wait(200);
         }
     },
     {{zoomTeleText, Fate::completed}, {zoomWideText, Fate::completed}, {zoomTeleText, Fate::unanswered},
      {zoomWideText, Fate::completed}},
     {}, true, ptzhost::EndReason::scriptDone, "", true,
     [](const Rig &r) {
         EXPECT_EQ(r.fates.ended->unmatched, 0u);
         EXPECT_EQ(r.fates.ended->outcomes.ambiguous, 0u);
     }},
    // Over IP, every reply twice: the second of each is a reply for a
    // message already answered, and ends nothing.
    {"OverIpRepeatedRepliesAnswerNoFrame", timeout(1000),
     [](ScriptedLink &link, const Bytes &f, std::int64_t now) {
         Answering{50}(link, f, now);
         Answering{60}(link, f, now);
     },
     [](Rig &r) {
         r.session.sendRaw(zoomTele, 1, "send zoom");
         r.wait(400);
         r.session.sendRaw(zoomWide, 2, "send zoom");
         r.wait(400);
     },
     {{zoomTeleText, Fate::completed}, {zoomWideText, Fate::completed}}, {}, false, ptzhost::EndReason::scriptDone,
     "replies come again for messages already answered", true,
     [](const Rig &r) {
         EXPECT_GE(r.fates.ended->unmatched, 4u);
         for (const auto &[id, seen] : r.fates.frames) {
             EXPECT_EQ(seen.ends, 1) << "one end for each frame";
         }
     }},
    // Over IP, reordering: the second frame's replies come before the
    // first's, each completion before its ACK, which is still its own and
    // no repeated reply.
    {"OverIpReorderedRepliesStayWithTheirOwnFrames", timeout(1000),
     [](ScriptedLink &link, const Bytes &f, std::int64_t now) {
         const std::uint32_t n = link.sequence();
         const std::int64_t at = now + (n % 2 == 1 ? 300 : 50);
         if (f[1] == 0x09) {
             Answering{at - now}(link, f, now);
             return;
         }
         link.reply(at, {0x90, static_cast<std::uint8_t>(0x50 | (n % 2 + 1)), 0xFF}, n);
         link.reply(at + 10, {0x90, static_cast<std::uint8_t>(0x40 | (n % 2 + 1)), 0xFF}, n);
     },
     [](Rig &r) {
         r.session.sendRaw(zoomTele, 1, "send zoom");
         r.session.sendRaw(zoomWide, 2, "send zoom");
         r.wait(1000);
     },
     {{zoomTeleText, Fate::completed}, {zoomWideText, Fate::completed}}, {}, false, ptzhost::EndReason::scriptDone,
     "", true,
     [](const Rig &r) {
         EXPECT_EQ(r.fates.ended->outcomes.ambiguous, 0u);
         EXPECT_EQ(r.fates.ended->unmatched, 0u);
         std::size_t acks = 0;
         for (const ptzhost::ReplyRecord &reply : r.fates.replies) {
             acks += (reply.bytes[1] & 0xF0u) == 0x40 && reply.frameId != 0 ? 1 : 0;
         }
         EXPECT_EQ(acks, 2u) << "each ACK names its frame";
     }},
    // Over IP, a lost ACK: the completion alone completes its frame.
    {"OverIpACompletionWhoseAckWasLostCompletesItsFrame", timeout(1000),
     [](ScriptedLink &link, const Bytes &f, std::int64_t now) {
         if (f[1] == 0x09) {
             Answering{}(link, f, now);
         } else {
             link.reply(now + 40, {0x90, 0x51, 0xFF});
         }
     },
     [](Rig &r) {
         r.session.sendRaw(zoomTele, 1, "send zoom");
         r.wait(400);
     },
     {{zoomTeleText, Fate::completed}}, {}, false, ptzhost::EndReason::scriptDone, "", true},
    // A camera that ACKs and never completes, in socket 1 each time: the
    // older frame ends when the socket is reused, after the wait it had.
    {"ASocketReusedEndsTheOlderFrameWithItsRealWait", timeout(1000),
     [](ScriptedLink &link, const Bytes &f, std::int64_t now) {
         if (f[1] == 0x09 || f[0] == 0x88) {
             Answering{}(link, f, now);
         } else {
             link.reply(now, {0x90, 0x41, 0xFF});
         }
     },
     [](Rig &r) {
         r.session.sendRaw(zoomTele, 1, "send zoom");
         r.wait(400);
         r.session.sendRaw(zoomWide, 2, "send zoom");
         r.wait(1200);
     },
     {{zoomTeleText, Fate::unanswered}, {zoomWideText, Fate::unanswered}}, {}, true,
     ptzhost::EndReason::scriptDone, "", false,
     [](const Rig &r) {
         const auto &first = r.fates.frames.at(r.fates.order.at(0));
         ASSERT_TRUE(first.end);
         EXPECT_EQ(first.end->waitEnded, ptzhost::WaitEnd::socketReused);
         EXPECT_EQ(first.end->waitedMs, 400);
         EXPECT_NE(r.hint.text().value_or("").find("never completed them"), std::string::npos)
             << r.hint.text().value_or("");
     }},
    // Replies from another camera's address answer no frame of this one's.
    {"ARepliesHeaderForAnotherCameraCompletesNothing", timeout(1000),
     [](ScriptedLink &link, const Bytes &, std::int64_t now) {
         link.reply(now, {0xB0, 0x41, 0xFF});
         link.reply(now, {0xB0, 0x51, 0xFF});
     },
     [](Rig &r) {
         r.session.sendRaw(zoomTele, 1, "send zoom");
         r.wait(1200);
     },
     {{zoomTeleText, Fate::unanswered}}, {}, true, ptzhost::EndReason::scriptDone, "B0 41 FF answers no frame", false,
     [](const Rig &r) { EXPECT_EQ(r.fates.ended->unmatched, 2u); }},
    // Replies that are no VISCA: counted as answering no frame, and the
    // hint says so rather than that nothing came back.
    {"GarbageAnswersNoFrameAndTheHintSaysItIsNoVisca", timeout(1000),
     [](ScriptedLink &link, const Bytes &, std::int64_t now) { link.reply(now, {0x12, 0x34, 0xFF}); },
     [](Rig &r) {
         r.session.sendRaw(zoomTele, 1, "send zoom");
         r.wait(1200);
     },
     {{zoomTeleText, Fate::unanswered}}, {}, true, ptzhost::EndReason::scriptDone, "the camera sends more", false,
     [](const Rig &r) {
         EXPECT_GE(r.fates.ended->unmatched, 1u);
         EXPECT_NE(r.hint.text().value_or("").find("none is a VISCA reply"), std::string::npos)
             << r.hint.text().value_or("");
     }},
    // The line closes mid-pan: the pan frame keeps its fate, and a warning
    // says the camera may still be moving.
    {"ALineLostMidPanSaysTheCameraMayStillMove", timeout(1000),
     [](ScriptedLink &link, const Bytes &f, std::int64_t now) {
         Answering{}(link, f, now);
         link.closeAtMs = 1000;
     },
     [](Rig &r) {
         r.session.move(3000, 0, 0, 1, "move 3000 0 0");
         r.wait(2000);
     },
     {{panRight, Fate::completed}}, {panStop}, false, ptzhost::EndReason::connectionClosed,
     "camera 1's pan/tilt drive ran: its stop may not have reached it, and the camera may still be moving"},
    // The connection closes mid-pan, with the pan frame still waiting, and
    // the camera takes a connection again at 2.2 s. The pan frame is cut off
    // by the loss; the operator turns to a tilt while the camera is away,
    // which is dropped unsent. Back: IF_Clear, the host's stop of the pan
    // the camera last got, then the tilt still held, through the driver.
    {"ALostConnectionComesBackStoppedThenDrivesWhatIsHeld", reconnecting(1000),
     [](ScriptedLink &link, const Bytes &f, std::int64_t now) {
         Answering{300}(link, f, now);
         link.closeAtMs = 500;
         link.backAtMs = 2200;
     },
     [](Rig &r) {
         r.session.move(3000, 0, 0, 1, "move 3000 0 0");
         r.wait(1000);
         r.session.move(0, 3000, 0, 2, "move 0 3000 0");
         r.wait(2400);
         r.session.move(0, 0, 0, 3, "stop");
         r.wait(600);
     },
     {{focusAuto, Fate::cutOff}, {panRight, Fate::cutOff}, {ifClear, Fate::unawaited},
      {hostPanStop, Fate::completed}, {"81 01 06 01 28 88 03 01 FF", Fate::completed}, {panStop, Fate::completed}},
     {}, true, ptzhost::EndReason::scriptDone,
     "camera 1's pan/tilt drive ran: its stop may not have reached it", false,
     [](const Rig &r) {
         EXPECT_EQ(linkStates(r.fates), "lost retrying retrying back");
         const auto &links = r.fates.links;
         ASSERT_EQ(links.size(), 4u);
         // The backoff: 0.25 s, then doubled, at most 1 s.
         EXPECT_EQ(links[0].nextInMs, 250);
         EXPECT_EQ(links[1].nextInMs, 500);
         EXPECT_EQ(links[2].nextInMs, 1000);
         EXPECT_EQ(links[3].attempt, 3u);
         EXPECT_EQ(links[3].dropped, 1u) << "the tilt written while away";
         EXPECT_NE(links[0].reason.find("closed"), std::string::npos);
         const auto &pan = r.fates.frames.at(r.fates.order.at(1));
         ASSERT_TRUE(pan.end);
         EXPECT_EQ(pan.end->waitEnded, ptzhost::WaitEnd::linkLost);
         EXPECT_EQ(hostCalls(r.fates),
                   (std::vector<std::string>{"move again: still held when the camera came back 0, 3000, 0"}));
         EXPECT_EQ(r.link.reopens, 3);
     }},
    // Back, the host's stop goes out, and the camera goes away again before
    // it completes it: the stop may never have reached it, so the next
    // return stops the pan again, and the loss warns of it again.
    {"AStopCutOffByAnotherLossIsSentAgainOnTheNextReturn", reconnecting(1000),
     [](ScriptedLink &link, const Bytes &f, std::int64_t now) {
         if (link.sent.size() == 1) {
             link.closeAtMs = 500;
             link.backAtMs = 1400;
         }
         const auto stops = std::count_if(link.sent.begin(), link.sent.end(),
                                          [](const Bytes &b) { return visca::hexBytes(b) == hostPanStop; });
         if (visca::hexBytes(f) == hostPanStop && stops == 1) {
             link.closeAgain(now + 100, now + 1200); // gone before it answers
             return;
         }
         Answering{100}(link, f, now);
     },
     [](Rig &r) {
         r.session.move(3000, 0, 0, 1, "move 3000 0 0");
         r.wait(800);
         r.session.move(0, 0, 0, 2, "stop");
         r.wait(4000);
     },
     {{panRight, Fate::cutOff}, {ifClear, Fate::unawaited}, {hostPanStop, Fate::cutOff}, {ifClear, Fate::unawaited},
      {hostPanStop, Fate::completed}},
     {panStop}, true, ptzhost::EndReason::scriptDone,
     "camera 1's pan/tilt drive ran: its stop may not have reached it", false,
     [](const Rig &r) {
         std::size_t backs = 0;
         for (const ptzhost::LinkRecord &l : r.fates.links) {
             backs += l.state == ptzhost::LinkRecord::State::back ? 1u : 0u;
         }
         EXPECT_EQ(backs, 2u);
         EXPECT_EQ(std::count_if(r.link.sent.begin(), r.link.sent.end(),
                                 [](const Bytes &b) { return visca::hexBytes(b) == hostPanStop; }),
                   2);
     }},
    // A move pressed and let go while the camera is away is not replayed:
    // back, the camera gets IF_Clear and the stop of the pan it last got,
    // and no drive frame after them. The frames dropped fail the run.
    {"AMoveHeldOnlyWhileAwayIsNotSentLate", reconnecting(1000),
     [](ScriptedLink &link, const Bytes &f, std::int64_t now) {
         Answering{}(link, f, now);
         link.closeAtMs = 600;
         link.backAtMs = 1400;
     },
     [](Rig &r) {
         r.session.move(3000, 0, 0, 1, "move 3000 0 0");
         r.wait(800);
         r.session.move(-3000, 0, 0, 2, "move -3000 0 0");
         r.wait(200);
         r.session.move(0, 0, 0, 3, "stop");
         r.wait(1400);
     },
     {{focusAuto, Fate::completed}, {panRight, Fate::completed}, {ifClear, Fate::unawaited},
      {hostPanStop, Fate::completed}},
     {panStop, "81 01 06 01 A6 28 01 03 FF"}, true, ptzhost::EndReason::scriptDone,
     "camera 1's pan/tilt drive ran", false,
     [](const Rig &r) {
         EXPECT_TRUE(hostCalls(r.fates).empty());
         ASSERT_FALSE(r.fates.links.empty());
         EXPECT_EQ(r.fates.links.back().dropped, 2u) << "the left pan and the stop";
     }},
    // Over VISCA over IP a camera gone is only silence: after a reply
    // timeout with nothing heard while a reply is owed, the frames in
    // flight are cut off and the sequence number is reset until answered;
    // the numbers start again from 1, IF_Clear goes to the camera's own
    // address (a camera refuses broadcasts over IP) and the pan resumes.
    {"ASilentCameraOverIpIsLostThenResetAgain", reconnecting(1000),
     [](ScriptedLink &link, const Bytes &f, std::int64_t now) {
         Answering{}(link, f, now);
         link.silentFromMs = 300;
         link.backAtMs = 2000;
     },
     [](Rig &r) {
         r.session.move(3000, 0, 0, 1, "move 3000 0 0");
         r.wait(2800);
     },
     {{focusAuto, Fate::completed}, {panRight, Fate::cutOff}, {"81 01 00 01 FF", Fate::completed},
      {hostPanStop, Fate::completed}, {panRight, Fate::completed}},
     {ifClear}, true, ptzhost::EndReason::scriptDone, "camera 1's pan/tilt drive ran", true,
     [](const Rig &r) {
         ASSERT_GE(r.fates.links.size(), 2u);
         EXPECT_EQ(r.fates.links.front().timeMs, 1400) << "a reply timeout after the pan left";
         EXPECT_NE(r.fates.links.front().reason.find("no reply within 1000 ms"), std::string::npos);
         EXPECT_EQ(r.fates.links.back().state, ptzhost::LinkRecord::State::back);
         EXPECT_EQ(r.fates.ended->unmatched, 0u) << "no reply after the reset is taken for an old message";
     }},
    // A camera late before it went away leaves frames given up; on the new
    // connection none of them can be answered any more, so the frames sent
    // after the return complete, none ambiguous.
    {"FramesGivenUpBeforeTheLossPutNoFrameAfterItInDoubt", reconnecting(1000),
     [](ScriptedLink &link, const Bytes &f, std::int64_t now) {
         Answering{now < 1500 ? 1200 : 0}(link, f, now);
         link.closeAtMs = 1500;
         link.backAtMs = 2000;
     },
     [](Rig &r) {
         r.session.move(3000, 0, 0, 1, "move 3000 0 0");
         r.wait(2800);
     },
     {{focusAuto, Fate::unanswered}, {panRight, Fate::ambiguous}, {ifClear, Fate::unawaited},
      {hostPanStop, Fate::completed}, {panRight, Fate::completed}},
     {}, true, ptzhost::EndReason::scriptDone, "camera 1's pan/tilt drive ran", false,
     [](const Rig &r) { EXPECT_EQ(r.fates.ended->outcomes.ambiguous, 1u) << "only the pan before the loss"; }},
    // The run ends while the camera is away: the end says the connection
    // closed, nothing more is sent, and the exit status tells the failure.
    {"TheRunEndsWhileTheCameraIsAway", reconnecting(1000),
     [](ScriptedLink &link, const Bytes &f, std::int64_t now) {
         Answering{}(link, f, now);
         link.closeAtMs = 600;
     },
     [](Rig &r) {
         r.session.move(3000, 0, 0, 1, "move 3000 0 0");
         r.wait(1200);
     },
     {{focusAuto, Fate::completed}, {panRight, Fate::completed}}, {panStop, ifClear}, false,
     ptzhost::EndReason::connectionClosed, "the camera may still be moving", false,
     [](const Rig &r) {
         EXPECT_FALSE(r.session.deviceError().empty()) << "the run failed";
         EXPECT_NE(linkStates(r.fates).find("lost"), std::string::npos);
         EXPECT_EQ(linkStates(r.fates).find("back"), std::string::npos);
     }},
    // A stop that cannot be written never left: no frame record, no end.
    {"AStopThatCannotBeWrittenIsNoFrame", timeout(1000),
     [](ScriptedLink &link, const Bytes &f, std::int64_t now) {
         Answering{}(link, f, now);
         link.failSendsFrom = 2;
     },
     [](Rig &r) {
         r.session.move(3000, 0, 0, 1, "move 3000 0 0");
         r.wait(600);
     },
     {{focusAuto, Fate::completed}, {panRight, Fate::completed}}, {panStop}, false, ptzhost::EndReason::lineError,
     "the camera may still be moving", false,
     [](const Rig &r) {
         EXPECT_EQ(r.fates.ended->outcomes.frames, 2u);
         EXPECT_EQ(r.timeline.run().frames.size(), 2u) << "nor drawn";
     }},
};

class SessionCase : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override { stopFlag = hurryFlag = false; }
};

TEST_P(SessionCase, DecidesEachFramesFate) {
    const Case &c = GetParam();
    stopFlag = hurryFlag = false;
    Rig rig(c.camera, c.settings, c.numbered);
    ASSERT_TRUE(rig.created);
    c.script(rig);
    rig.session.wrapUp(ptzhost::EndReason::scriptDone);

    const auto seen = rig.fates.list();
    std::string all;
    for (const auto &[bytes, fate] : seen) {
        all.append(bytes).append(" -> ").append(std::to_string(fate)).append("\n");
    }
    for (const ptzhost::ReplyRecord &r : rig.fates.replies) {
        all.append("reply ").append(visca::hexBytes(r.bytes)).append(" for ").append(std::to_string(r.frameId));
        all.append(" at ").append(std::to_string(r.timeMs)).append("\n");
    }
    auto from = seen.begin();
    for (const auto &want : c.expected) {
        const auto it = std::find_if(from, seen.end(), [&](const auto &s) { return s.first == want.first; });
        ASSERT_NE(it, seen.end()) << want.first << " did not leave in order\n" << all;
        EXPECT_EQ(it->second, static_cast<int>(want.second)) << want.first << "\n" << all;
        from = it + 1;
    }
    for (const std::string &bytes : c.absent) {
        EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [&](const auto &s) { return s.first == bytes; }))
            << bytes << " left\n" << all;
    }
    // Every frame's fate is decided by the end, once, after its frame.
    for (const auto &[id, s] : rig.fates.frames) {
        EXPECT_EQ(s.ends, 1) << visca::hexBytes(s.bytes) << "\n" << all;
    }
    EXPECT_FALSE(rig.fates.endBeforeFrame) << all;
    EXPECT_EQ(rig.session.cameraFailed(), c.failed) << all;
    ASSERT_TRUE(rig.fates.ended.has_value());
    EXPECT_EQ(rig.fates.ended->reason, c.reason);
    // The end record counts what the frame ends say, and so does the picture.
    EXPECT_EQ(ptzhost::outcomeText(rig.fates.counted()), ptzhost::outcomeText(rig.fates.ended->outcomes)) << all;
    EXPECT_EQ(ptzhost::outcomeText(rig.timeline.run().info.outcomes), ptzhost::outcomeText(rig.fates.ended->outcomes));
    std::string warnings;
    std::size_t late = 0;
    for (const ptzhost::WarningRecord &w : rig.fates.warnings) {
        warnings.append(ptzhost::warningText(w)).append("\n");
        late += w.kind == ptzhost::WarningRecord::Kind::late ? 1 : 0;
    }
    EXPECT_TRUE(rig.fates.errors.empty()) << all;
    EXPECT_LE(late, 1u) << "one warning, not one per reply\n" << warnings;
    if (c.warning.empty()) {
        EXPECT_TRUE(rig.fates.warnings.empty()) << warnings;
    } else {
        EXPECT_NE(warnings.find(c.warning), std::string::npos) << warnings;
    }
    if (c.check) {
        c.check(rig);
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

// The camera comes back while a pan is held: ptzhost's own frames (IF_Clear,
// the stop of the pan) each leave once the frame before them had its first
// answer, and the driver's pan, written on the tick after the return, waits
// behind the stop. Before the loss nothing waits: the driver's frames keep
// the ticks they were written on, however late their answers.
struct Return {
    const char *name;
    bool numbered;          // over IP: IF_Clear to the camera's own address, answered by its completion
    const char *clear;      // the IF_Clear it gets
};

class SessionPacing : public ::testing::TestWithParam<Return> {
protected:
    void TearDown() override { stopFlag = hurryFlag = false; }
};

// When the first reply to frame id came, if one did.
std::optional<std::int64_t> firstAnswerMs(const Fates &f, std::uint64_t id) {
    std::optional<std::int64_t> first;
    for (const ptzhost::ReplyRecord &r : f.replies) {
        if (r.frameId == id && (!first || r.timeMs < *first)) {
            first = r.timeMs;
        }
    }
    return first;
}

// The frames that left from the first one with these bytes on: bytes, when
// they left, and the id of each.
struct Left {
    std::string bytes;
    std::int64_t timeMs;
    std::uint64_t id;
};
std::vector<Left> leftFrom(const Fates &f, const std::string &first) {
    std::vector<Left> out;
    for (const std::uint64_t id : f.order) {
        const Fates::Seen &s = f.frames.at(id);
        if (out.empty() && visca::hexBytes(s.bytes) != first) {
            continue;
        }
        out.push_back({visca::hexBytes(s.bytes), s.timeMs, id});
    }
    return out;
}

TEST_P(SessionPacing, TheReturnsFramesLeaveEachAfterTheAnswerOfTheOneBefore) {
    stopFlag = hurryFlag = false;
    const Return &r = GetParam();
    // Every answer comes 300 ms after its frame; the connection closes at
    // 700 ms and is taken again from 1.4 s. Over IP the camera answers the
    // first frame at once, is silent from 300 ms, before the pan, and
    // answers the reset from 2 s.
    Rig rig(
        [&r](ScriptedLink &link, const Bytes &f, std::int64_t now) {
            Answering{r.numbered && now < 300 ? 0 : 300}(link, f, now);
            if (r.numbered) {
                link.silentFromMs = 300;
                link.backAtMs = 2000;
            } else {
                link.closeAtMs = 700;
                link.backAtMs = 1400;
            }
        },
        reconnecting(1000), r.numbered);
    ASSERT_TRUE(rig.created);
    rig.session.move(3000, 0, 0, 1, "move 3000 0 0");
    rig.wait(4000);
    rig.session.move(0, 0, 0, 2, "stop");
    rig.wait(1000);
    rig.session.wrapUp();

    std::string all;
    for (const std::uint64_t id : rig.fates.order) {
        const Fates::Seen &s = rig.fates.frames.at(id);
        all.append(std::to_string(s.timeMs)).append(" ").append(visca::hexBytes(s.bytes)).append("\n");
    }
    // Before the loss: focus auto on the first tick, the pan on the next,
    // 200 ms later, before focus auto's answer: nothing of ptzhost's own waits.
    ASSERT_GE(rig.fates.order.size(), 2u) << all;
    EXPECT_EQ(visca::hexBytes(rig.fates.frames.at(rig.fates.order[0]).bytes), focusAuto) << all;
    EXPECT_EQ(visca::hexBytes(rig.fates.frames.at(rig.fates.order[1]).bytes), panRight) << all;
    EXPECT_EQ(rig.fates.frames.at(rig.fates.order[1]).timeMs - rig.fates.frames.at(rig.fates.order[0]).timeMs, 200)
        << all;

    // Back: IF_Clear, then the host's stop once IF_Clear was answered, then
    // the pan still held once the stop was acknowledged; then the driver's
    // stop at the script's stop.
    const std::vector<Left> back = leftFrom(rig.fates, r.clear);
    ASSERT_GE(back.size(), 4u) << all;
    EXPECT_EQ(back[1].bytes, hostPanStop) << all;
    EXPECT_EQ(back[2].bytes, panRight) << all;
    EXPECT_EQ(back[3].bytes, panStop) << all;
    for (std::size_t k = 1; k < 4; ++k) {
        const auto answered = firstAnswerMs(rig.fates, back[k - 1].id);
        ASSERT_TRUE(answered) << back[k - 1].bytes << "\n" << all;
        EXPECT_GE(back[k].timeMs, *answered) << back[k].bytes << " left before " << back[k - 1].bytes
                                             << " was answered\n"
                                             << all;
    }
    // Each waited about one answer (300 ms, read on the next tick), no longer.
    EXPECT_EQ(back[1].timeMs - back[0].timeMs, 400) << all;
    EXPECT_EQ(back[2].timeMs - back[1].timeMs, 400) << all;
    // The pan the operator still holds was written on the tick after the
    // return: without the wait it would have left before the stop's ACK.
    const auto held = std::find_if(rig.fates.calls.begin(), rig.fates.calls.end(), [](const ptzhost::CallRecord &c) {
        return c.line == ptzhost::lineOfHost;
    });
    ASSERT_NE(held, rig.fates.calls.end());
    EXPECT_LT(held->timeMs + 200, *firstAnswerMs(rig.fates, back[1].id)) << all;
    // Nothing written while the camera was away was sent, and each frame
    // has its one end.
    for (const auto &[id, seen] : rig.fates.frames) {
        EXPECT_EQ(seen.ends, 1) << visca::hexBytes(seen.bytes) << "\n" << all;
    }
    EXPECT_EQ(rig.fates.frames.at(back[1].id).end->fate, Fate::completed) << all;
    EXPECT_EQ(rig.fates.frames.at(back[2].id).end->fate, Fate::completed) << all;
}

INSTANTIATE_TEST_SUITE_P(Links, SessionPacing,
                         ::testing::Values(Return{"Line", false, "88 01 00 01 FF"},
                                           Return{"OverIp", true, "81 01 00 01 FF"}),
                         [](const ::testing::TestParamInfo<Return> &i) { return std::string(i.param.name); });

// A camera that answers after 100 ms, goes away at 700 ms and is back at
// 1400 ms; it takes the return's IF_Clear and is gone 100 ms later, before
// it passes it back, to be back backAfterMs after it took it.
ScriptedLink::Camera goneBeforeTheEcho(std::int64_t backAfterMs) {
    return [backAfterMs](ScriptedLink &link, const Bytes &f, std::int64_t now) {
        if (isBroadcast(f) && link.reopens > 0 && link.closeAtMs == 700) {
            link.closeAgain(now + 100, now + backAfterMs);
            return;
        }
        Answering{100}(link, f, now);
        link.closeAtMs = link.closeAtMs.value_or(700);
        link.backAtMs = link.backAtMs.value_or(1400);
    };
}

// The camera goes away again while the return's frames wait their turn:
// those never leave, and are counted among the frames dropped unsent.
TEST(SessionPacing, FramesWaitingWhenTheCameraGoesAgainAreDroppedUnsent) {
    stopFlag = hurryFlag = false;
    Rig rig(goneBeforeTheEcho(100000), reconnecting(1000));
    ASSERT_TRUE(rig.created);
    rig.session.move(3000, 0, 0, 1, "move 3000 0 0");
    rig.wait(2800);
    std::string all;
    for (const auto &[bytes, fate] : rig.fates.list()) {
        all.append(bytes).append("\n");
    }
    const std::vector<Left> back = leftFrom(rig.fates, ifClear);
    ASSERT_EQ(back.size(), 1u) << "the stop and the pan waited behind IF_Clear, and never left\n" << all;
    std::uint64_t dropped = 0;
    for (const ptzhost::LinkRecord &l : rig.fates.links) {
        dropped += l.dropped;
    }
    stopFlag = true; // the run ends while the camera is away
    rig.session.wrapUp();
    ASSERT_TRUE(rig.fates.ended);
    EXPECT_GE(rig.fates.ended->dropped, 2u) << "the stop and the pan that waited\n" << all;
    EXPECT_TRUE(rig.session.cameraFailed());
}

// The way out while the return's frames wait: its stop waits behind them,
// in order, and the camera ends stopped within a few answers' time.
TEST(SessionPacing, TheWayOutStopsBehindTheFramesThatWait) {
    stopFlag = hurryFlag = false;
    Rig rig(
        [](ScriptedLink &link, const Bytes &f, std::int64_t now) {
            Answering{300}(link, f, now);
            link.closeAtMs = 700;
            link.backAtMs = 1400;
        },
        reconnecting(1000));
    ASSERT_TRUE(rig.created);
    rig.session.move(3000, 0, 0, 1, "move 3000 0 0");
    // Until the return: IF_Clear has left, the stop and the pan wait.
    const auto isBack = [&rig] {
        return !rig.fates.links.empty() && rig.fates.links.back().state == ptzhost::LinkRecord::State::back;
    };
    for (int k = 0; k < 40 && !isBack(); ++k) {
        rig.session.advance();
    }
    ASSERT_FALSE(rig.session.away());
    const std::int64_t backMs = rig.clock.nowMs();
    stopFlag = true;
    rig.session.wrapUp();
    std::string all;
    for (const auto &[bytes, fate] : rig.fates.list()) {
        all.append(bytes).append(" -> ").append(std::to_string(fate)).append("\n");
    }
    const std::vector<Left> back = leftFrom(rig.fates, ifClear);
    ASSERT_GE(back.size(), 3u) << all;
    EXPECT_EQ(back[1].bytes, hostPanStop) << all;
    EXPECT_EQ(back.back().bytes, panStop) << "the driver's stop last\n" << all;
    EXPECT_LE(back.back().timeMs - backMs, 1600) << "a few answers' time, not the reply timeouts'\n" << all;
    // The pan still held waited behind the return's stop; the driver's stop,
    // for the same drive, took its place, as the driver's own queue does:
    // recorded, and no failure.
    EXPECT_EQ(std::count_if(back.begin(), back.end(), [](const Left &l) { return l.bytes == panRight; }), 0) << all;
    const auto replaced = std::find_if(rig.fates.warnings.begin(), rig.fates.warnings.end(), [](const auto &w) {
        return w.kind == ptzhost::WarningRecord::Kind::notSent && w.example == panRight;
    });
    ASSERT_NE(replaced, rig.fates.warnings.end()) << all;
    EXPECT_NE(replaced->text.find("took its place"), std::string::npos) << replaced->text;
    EXPECT_EQ(rig.fates.ended->dropped, 0u) << all;
}

// The camera goes again before it passes back the IF_Clear of a return,
// and comes back: on the new connection the echo that comes is the new
// IF_Clear's, never the one sent into the old connection, and the stop
// leaves once it came, not a reply timeout later.
TEST(SessionPacing, AnEchoOnANewConnectionAnswersItsOwnIfClear) {
    stopFlag = hurryFlag = false;
    Rig rig(goneBeforeTheEcho(500), reconnecting(1000));
    ASSERT_TRUE(rig.created);
    rig.session.move(3000, 0, 0, 1, "move 3000 0 0");
    rig.wait(4000);
    rig.session.move(0, 0, 0, 2, "stop");
    rig.wait(400);
    rig.session.wrapUp();
    std::vector<std::uint64_t> clears;
    for (const std::uint64_t id : rig.fates.order) {
        if (visca::hexBytes(rig.fates.frames.at(id).bytes) == ifClear) {
            clears.push_back(id);
        }
    }
    ASSERT_EQ(clears.size(), 2u);
    EXPECT_FALSE(firstAnswerMs(rig.fates, clears[0])) << "the first went into a connection that dropped";
    const auto echo = firstAnswerMs(rig.fates, clears[1]);
    ASSERT_TRUE(echo) << "the echo is the second's";
    const std::vector<Left> back = leftFrom(rig.fates, ifClear);
    const auto stop = std::find_if(back.begin(), back.end(), [&](const Left &l) {
        return l.id > clears[1] && l.bytes == hostPanStop;
    });
    ASSERT_NE(stop, back.end());
    EXPECT_LE(stop->timeMs - *echo, 200) << "the stop leaves once the echo is read";
}

// A camera that goes silent on a line that cannot tell: a send of the
// script's waits for the frame before it, the way out's stop of the drive
// a send started waits behind it, and is never given up however long it
// waited; the camera gets it.
TEST(SessionPacing, AStopIsNeverGivenUpForWaitingLong) {
    stopFlag = hurryFlag = false;
    Rig rig([](ScriptedLink &, const Bytes &, std::int64_t) {}, timeout(1000));
    ASSERT_TRUE(rig.created);
    const Bytes zoomDrive = {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF};
    rig.session.sendRaw(zoomDrive, 1, "send zoom tele");
    const Bytes ask = {0x81, 0x09, 0x04, 0x47, 0xFF};
    rig.session.sendRaw(ask, 2, "inquire zoom-position");
    rig.session.wrapUp();
    std::vector<std::string> sent;
    for (const Bytes &b : rig.link.sent) {
        sent.push_back(visca::hexBytes(b));
    }
    std::string all;
    for (const auto &[bytes, fate] : rig.fates.list()) {
        all.append(bytes).append(" -> ").append(std::to_string(fate)).append("\n");
    }
    for (const ptzhost::WarningRecord &w : rig.fates.warnings) {
        all.append(ptzhost::warningText(w)).append("\n");
    }
    ASSERT_GE(sent.size(), 3u) << all;
    EXPECT_EQ(sent[0], "81 01 04 07 02 FF");
    EXPECT_EQ(sent[1], zoomInquiry);
    EXPECT_EQ(sent[2], "81 01 04 07 00 FF") << "the stop of the zoom the send started";
    const auto &stop = rig.fates.frames.at(rig.fates.order.at(2));
    EXPECT_GE(stop.timeMs, 2000) << "after the inquiry was given up";
    for (const ptzhost::WarningRecord &w : rig.fates.warnings) {
        EXPECT_NE(w.kind, ptzhost::WarningRecord::Kind::notSent) << w.example;
    }
}

// A stop request while the camera is silent and the reply timeout is
// longer than the ticks the stop frames get to leave: the stop of the drive
// a send started still reaches the camera, sent at once when its turn has
// not come by then, never given up unsent.
TEST(SessionPacing, AStopRequestSendsTheStopThatStillWaits) {
    stopFlag = hurryFlag = false;
    Rig rig([](ScriptedLink &, const Bytes &, std::int64_t) {}, timeout(8000));
    ASSERT_TRUE(rig.created);
    const Bytes zoomDrive = {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF};
    rig.session.sendRaw(zoomDrive, 1, "send zoom tele");
    stopFlag = true;
    rig.session.wrapUp();
    stopFlag = false;
    std::vector<std::string> sent;
    for (const Bytes &b : rig.link.sent) {
        sent.push_back(visca::hexBytes(b));
    }
    std::string all;
    for (const ptzhost::WarningRecord &w : rig.fates.warnings) {
        all.append(ptzhost::warningText(w)).append("\n");
    }
    ASSERT_GE(sent.size(), 2u) << all;
    EXPECT_EQ(sent.back(), "81 01 04 07 00 FF") << "the stop of the zoom the send started";
    for (const ptzhost::WarningRecord &w : rig.fates.warnings) {
        EXPECT_NE(w.kind, ptzhost::WarningRecord::Kind::notSent) << w.example;
    }
    ASSERT_TRUE(rig.fates.ended.has_value());
    EXPECT_EQ(rig.fates.ended->dropped, 0u);
}

// A camera silent over a line that cannot tell it, while the operator
// steers on every tick behind an inquiry of the run's: the queue stays
// short, each newer move of the driver's taking the place of the one still
// waiting, so that when its turn comes the camera gets the newest move,
// never the stale ones one by one; then the driver's own pace goes on.
TEST(SessionPacing, ASilentCameraKeepsTheQueueShort) {
    stopFlag = hurryFlag = false;
    Rig rig(
        [](ScriptedLink &link, const Bytes &f, std::int64_t now) {
            if (now < 300) {
                Answering{}(link, f, now);
            }
        },
        timeout(1000));
    ASSERT_TRUE(rig.created);
    rig.session.move(3000, 0, 0, 1, "move 3000 0 0");
    rig.wait(400);
    const Bytes ask = {0x81, 0x09, 0x04, 0x47, 0xFF};
    rig.session.sendRaw(ask, 2, "inquire zoom-position");
    for (int k = 0; k < 15; ++k) {
        rig.session.move(k % 2 == 0 ? -3000 : 3000, 0, 0, 3 + k, k % 2 == 0 ? "move left" : "move right");
        rig.wait(200);
    }
    std::string all;
    std::vector<std::pair<std::int64_t, std::string>> left;
    for (const std::uint64_t id : rig.fates.order) {
        const Fates::Seen &f = rig.fates.frames.at(id);
        left.emplace_back(f.timeMs, visca::hexBytes(f.bytes));
        all.append(std::to_string(f.timeMs)).append(" ").append(left.back().second).append("\n");
    }
    // Focus auto and the pan; the inquiry once the pan was given up; the
    // next frame once the inquiry was given up, a reply timeout later: the
    // newest move written by then, which of the nine written meanwhile.
    ASSERT_GE(left.size(), 4u) << all;
    EXPECT_EQ(left[2].second, zoomInquiry) << all;
    EXPECT_EQ(left[3].first, left[2].first + 1000) << all;
    std::int64_t newest = 0; // the pan of the last move asked before it left
    for (const ptzhost::CallRecord &c : rig.fates.calls) {
        if (c.function == "kovax_movePtz" && c.timeMs < left[3].first) {
            newest = c.args.at(0);
        }
    }
    EXPECT_EQ(left[3].second, newest < 0 ? "81 01 06 01 A6 28 01 03 FF" : panRight) << all;
    std::size_t replaced = 0;
    for (const ptzhost::WarningRecord &w : rig.fates.warnings) {
        replaced += w.kind == ptzhost::WarningRecord::Kind::notSent &&
                            w.text.find("took its place") != std::string::npos
                        ? 1u
                        : 0u;
    }
    EXPECT_GE(replaced, 8u) << all;
    EXPECT_LE(left.size(), 4u + 15u - replaced) << "every move written is sent or replaced, once\n" << all;
    rig.session.wrapUp();
    EXPECT_EQ(rig.fates.ended->dropped, 0u) << "a move replaced by a newer one is no loss";
}

} // namespace
