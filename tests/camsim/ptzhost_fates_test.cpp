// Each frame's fate in ptzhost's --json output against camsim's own
// --record of the same run: a frame is completed only when camsim answered
// that very message in time, and never with another message's replies; a
// late camera over a line, and a lossy or reordering network under VISCA
// over IP, where the sequence number names the message.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "camsim_process.h"
#include "record/record_reader.h"
#include "support/child_process.h"
#include "support/json_lines.h"

namespace {

using camsimtest::Camsim;
using camsimtest::waitMs;
using testsupport::Json;

// What camsim's record says of one message: when it came and the replies
// camsim gave it (over UDP, by the sequence number both carry).
struct AnsweredMessage {
    std::int64_t atMs = 0;
    std::string bytes;
    std::vector<std::pair<std::string, std::int64_t>> replies; // bytes, time
};

struct CamsimRecord {
    std::vector<AnsweredMessage> messages;                  // in the order they came
    std::map<std::int64_t, std::size_t> bySequence;  // over UDP: sequence -> messages[]
};

CamsimRecord readCamsimRecord(const std::string &path) {
    CamsimRecord out;
    for (const record::Line &r : record::readLines(testsupport::readFile(path))) {
        const auto at = static_cast<std::int64_t>(r.timeMs);
        const std::int64_t sequence = r.sequence ? std::int64_t{*r.sequence} : -1;
        if (r.direction == "message") {
            out.messages.push_back({at, r.bytes, {}});
            if (sequence >= 0) {
                out.bySequence[sequence] = out.messages.size() - 1;
            }
            continue;
        }
        const auto it = out.bySequence.find(sequence);
        if (r.direction == "reply" && it != out.bySequence.end() && r.fault.value_or("") != "loss") {
            out.messages[it->second].replies.emplace_back(r.bytes, at);
        }
    }
    return out;
}

// A reply that ends its exchange: a completion, an inquiry's answer, an error.
bool endsItsExchange(const std::string &reply) {
    return reply.size() >= 5 && (reply[3] == '5' || reply[3] == '6');
}

struct RunFates {
    std::vector<Json> frames; // in the order they left
    std::map<std::int64_t, Json> ends; // by frame id
    Json end;
    std::string errors;
};

RunFates runForFates(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {PTZHOST_PATH, "--json"};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::ChildProcess ptzhost;
    RunFates f;
    if (!ptzhost.start(argv)) {
        return f;
    }
    ptzhost.wait(30000);
    const std::vector<Json> lines = testsupport::jsonLines(ptzhost.output());
    f.frames = testsupport::events(lines, "frame");
    for (const Json &e : testsupport::events(lines, "frame_end")) {
        f.ends[e.value("frame_id", std::int64_t{0})] = e;
    }
    f.end = testsupport::findEvent(lines, "end");
    f.errors = ptzhost.errors();
    return f;
}

std::string fatesRecordPath(const char *name) {
    return ::testing::TempDir() + name + std::to_string(::getpid()) + ".jsonl";
}

std::string fatesScript() {
    return testsupport::writeTempFile("ptzhost-fates.ptz", "focus manual\nwait 1t\nfocus auto\nwait 1t\nmove 3000 0 0\n"
                                                          "wait 1t\nfocus manual\nwait 1t\nstop\n");
}

// A camera 1.2 s late over TCP, --reply-timeout 1000: camsim answers no
// message in time, so no frame is completed, the last (the stop) least of
// all; its late replies are no replies "that answered no frame", and no
// warning says it sends more than was asked.
TEST(PtzhostFates, ALateCameraOverALineHasNoFrameCompleted) {
    const std::string record = fatesRecordPath("late-record-");
    Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "tcp:0", "--reply-delay", "1200", "--record", record});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    const RunFates f = runForFates({"--fast", "--port", "tcp:127.0.0.1:" + camsim.port(), fatesScript()});
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    const CamsimRecord r = readCamsimRecord(record);
    std::remove(record.c_str());
    ASSERT_GE(f.frames.size(), 5u) << f.errors;
    EXPECT_EQ(r.messages.size(), f.frames.size()) << "camsim got every frame";
    for (std::size_t k = 0; k < f.frames.size(); ++k) {
        const std::int64_t id = f.frames[k].value("id", std::int64_t{0});
        ASSERT_EQ(f.ends.count(id), 1u) << f.frames[k];
        EXPECT_NE(f.ends.at(id).value("fate", ""), "completed") << f.frames[k] << f.ends.at(id);
        EXPECT_EQ(r.messages[k].bytes, f.frames[k].value("bytes", ""));
    }
    EXPECT_EQ(f.end.value("completed", -1), 0) << f.end;
    EXPECT_EQ(f.end.value("unmatched", 0), 0) << f.end;
    EXPECT_EQ(f.errors.find("sends more than was asked"), std::string::npos) << f.errors;
}

// Over VISCA over IP. A frame completed: camsim answered its very message
// (by the sequence number, which ptzhost's frame id matches as both count
// from 1) with the reply that completed it, within the reply timeouts. With
// reorder only (nothing lost), every message camsim answered in time is
// completed too. No frame is ambiguous: the numbers leave no doubt.
struct IpCase {
    const char *name;
    std::vector<std::string> faults;
    bool nothingLost;
};

class PtzhostFatesOverIp : public ::testing::TestWithParam<IpCase> {};

TEST_P(PtzhostFatesOverIp, AgreeWithCamsimsRecord) {
    const IpCase &c = GetParam();
    const std::string record = fatesRecordPath("ip-record-");
    std::vector<std::string> args = {"--json", "--listen", "udp:0", "--record", record};
    args.insert(args.end(), c.faults.begin(), c.faults.end());
    Camsim camsim(CAMSIM_PATH, args);
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    const RunFates f = runForFates({"--fast", "--port", "udp:127.0.0.1:" + camsim.port(), "--local-port", "0", fatesScript()});
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    const CamsimRecord r = readCamsimRecord(record);
    std::remove(record.c_str());
    ASSERT_GE(f.frames.size(), 5u) << f.errors;
    std::size_t completed = 0;
    for (const Json &frame : f.frames) {
        const std::int64_t id = frame.value("id", std::int64_t{0});
        ASSERT_EQ(f.ends.count(id), 1u) << frame;
        const Json &end = f.ends.at(id);
        const std::string fate = end.value("fate", "");
        EXPECT_NE(fate, "ambiguous") << end;
        const auto seen = r.bySequence.find(id);
        // When camsim answered this message with a reply that ends it, within 1 s.
        std::optional<std::string> inTime;
        if (seen != r.bySequence.end()) {
            const AnsweredMessage &m = r.messages[seen->second];
            EXPECT_EQ(m.bytes, frame.value("bytes", "")) << "sequence " << id;
            for (const auto &[bytes, at] : m.replies) {
                if (endsItsExchange(bytes) && at - m.atMs <= 1000) {
                    inTime = bytes;
                }
            }
        }
        if (fate == "completed") {
            ++completed;
            ASSERT_NE(seen, r.bySequence.end()) << "completed, but camsim never got it: " << end;
            ASSERT_TRUE(inTime.has_value()) << "completed, but camsim did not answer it in time: " << end;
            EXPECT_EQ(end.value("matched_by", ""), *inTime) << end;
        } else if (c.nothingLost && inTime) {
            ADD_FAILURE() << "camsim answered it with " << *inTime << " in time, and ptzhost says " << end;
        }
    }
    EXPECT_GT(completed, 0u);
    EXPECT_EQ(f.end.value("ambiguous", 0), 0) << f.end;
}

INSTANTIATE_TEST_SUITE_P(Faults, PtzhostFatesOverIp,
                         ::testing::Values(IpCase{"Loss", {"--fault", "loss=0.3", "--seed", "5"}, false},
                                           IpCase{"Reorder", {"--fault", "reorder=0.5", "--seed", "9"}, true}),
                         [](const ::testing::TestParamInfo<IpCase> &i) { return std::string(i.param.name); });

} // namespace
