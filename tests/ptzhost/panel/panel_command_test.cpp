// The control page's request bodies: what each becomes, which is what its
// script line makes reach the driver, and what is refused before anything
// reaches a camera.
#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <vector>

#include "kovax.h"
#include "panel/panel_command.h"
#include "records/records.h"
#include "report/output.h"
#include "script/script_runner.h"
#include "session/host_session.h"
#include "support/scratch_stream.h"

namespace ptzhost {
namespace {

// Holds the control page's JSON bodies against the script lines they stand for. readPanelCommand
// turns a route and a body into a PanelCommand, whose step Rig runs through runCall on a
// HostSession with a fake driver and a link that answers nothing. Both append what reaches them to
// the shared list reached, which Rig::run clears before a step, while Calls keeps the call
// records. The other tests read bodies without running them and look at the command's fields or
// the reason for a refusal. A body that does not parse fails the test and goes on as an empty
// value.
web::JsonValue json(const std::string &text) {
    std::string why;
    const std::optional<web::JsonValue> v = web::parseJson(text, why);
    EXPECT_TRUE(v) << text << ": " << why;
    return v.value_or(web::JsonValue{});
}

PanelRules threeCameras() {
    PanelRules rules;
    rules.cameras = 3;
    return rules;
}

// What reached the driver and the line, as the fake driver and the link
// below saw it: "kovax_movePtz(3000, -200, 0)", "line: 81 01 04 07 02 FF".
std::vector<std::string> reached;

// Two digits a byte, high half first, with a blank between bytes: 0x07 gives "07", so the text can
// be compared with the bytes of a script's send line.
std::string hex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t b : bytes) {
        // Braces, not parentheses: std::string(a, b) with two chars would mean a count and a
        // character.
        text += (text.empty() ? "" : " ") + std::string{digits[b >> 4], digits[b & 0x0F]};
    }
    return text;
}

// Lends its address as a driver instance that is not null; the fakes do not read through it.
int instanceToken = 0;

// The write callback is dropped, so the fake driver puts nothing on the line: a "line: " entry in
// reached comes from a frame the host sends itself.
DriverInstance *KOVAX_CALL fakeInit(uintptr_t, uintptr_t, const char *, WriteCallback, uintptr_t) {
    return reinterpret_cast<DriverInstance *>(&instanceToken);
}
void KOVAX_CALL fakeRelease(DriverInstance *) {}
int32_t KOVAX_CALL fakeMove(DriverInstance *, int32_t pan, int32_t tilt, int32_t zoom) {
    reached.push_back("kovax_movePtz(" + std::to_string(pan) + ", " + std::to_string(tilt) + ", " +
                      std::to_string(zoom) + ")");
    return resultOk;
}
int32_t KOVAX_CALL fakeExecute(DriverInstance *, int32_t code, int32_t value) {
    reached.push_back("kovax_execute(" + std::to_string(code) + ", " + std::to_string(value) + ")");
    return resultOk;
}

class LineSeen final : public Link {
public:
    std::string name() const override { return "seen"; }
    bool send(std::span<const std::uint8_t> message, std::string &) override {
        reached.push_back("line: " + hex(message));
        return true;
    }
    // Succeeds without a byte, so a frame sent here stays unanswered.
    bool receive(std::int64_t, std::vector<std::uint8_t> &, std::string &) override { return true; }
    void close() noexcept override {}
};

// The records of the calls, as every printer gets them.
struct Calls final : Sink {
    void call(const CallRecord &r) override { seen.push_back(r); }
    std::vector<CallRecord> seen;
};

// One camera at address 2 on the fake driver, the way the page and a
// script drive it: each step through the runner.
struct Rig {
    Rig() {
        output.addSink(calls);
        // The driver's address parameter is one below the camera's address, so 1 here belongs with
        // the cameraAddress of 2 set below.
        created = session.create(std::vector<std::optional<std::string>>{"<parameter name='address'>1</parameter>"});
    }
    // Static because it is called while the members are being initialised, before the
    // constructor's body.
    static SessionSettings cameraTwo() {
        SessionSettings s;
        s.realTimeReplies = false;
        s.cameraAddress = 2;
        return s;
    }
    // What the step made reach the driver and the line.
    std::vector<std::string> run(const Step &step) {
        // Drops what creating the session or an earlier step left, so the result belongs to this
        // step alone.
        reached.clear();
        runCall(session, step);
        return reached;
    }

    // Members are built in the order written: session takes api, caps, clock, output and line, and
    // output takes text, so session has to come after them. The first two entries of the driver
    // table are null, so a step run here must not need them.
    DriverApi api{nullptr, nullptr, fakeInit, fakeRelease, fakeMove, fakeExecute};
    Capabilities caps{1, 6, "RS232", "9600,8N1", {}, 200, "1"};
    TickClock clock{200, true};
    std::FILE *text = testing_support::discardingStream(); // written, never read
    Output output{textFormat, text};
    Calls calls;
    LineSeen line;
    HostSession session{api, caps, clock, output, line, cameraTwo()};
    bool created = false;
    ~Rig() { std::fclose(text); }
};

struct SameCall {
    PanelRoute route;
    const char *body;
    const char *line;    // the script line that does what the control does
    const char *reaches; // what both make reach the driver or the line
};

// Each control of the page against its script line: the same call reaches
// the driver (or the same frame the line), and the records name it alike.
TEST(PanelCommand, EachControlMakesTheDriverCallOfItsScriptLine) {
    // The last two rows use the line route and are seen on the link; the others end in a driver
    // call. A stop is a move with three zeros, and a client in the body leaves the call unchanged.
    const SameCall cases[] = {
        {PanelRoute::move, R"({"pan":3000,"tilt":-200,"zoom":0})", "move 3000 -200 0", "kovax_movePtz(3000, -200, 0)"},
        {PanelRoute::move, R"({"pan":-8000,"tilt":4984,"zoom":80,"client":"p-1"})", "move -8000 4984 80",
         "kovax_movePtz(-8000, 4984, 80)"},
        {PanelRoute::move, R"({"pan":0,"tilt":0,"zoom":0})", "stop", "kovax_movePtz(0, 0, 0)"},
        {PanelRoute::focus, R"({"speed":-1000})", "focus -1000", "kovax_execute(19, -1000)"},
        {PanelRoute::focus, R"({"speed":0})", "focus 0", "kovax_execute(19, 0)"},
        {PanelRoute::focus, R"({"mode":"auto"})", "focus auto", "kovax_execute(33, 0)"},
        {PanelRoute::focus, R"({"mode":"manual"})", "focus manual", "kovax_execute(32, 0)"},
        {PanelRoute::iris, R"({"value":-1})", "iris -1", "kovax_execute(20, -1)"},
        {PanelRoute::iris, R"({"value":0})", "iris 0", "kovax_execute(20, 0)"},
        {PanelRoute::preset, R"({"action":"recall","number":6})", "preset recall 6", "kovax_execute(102, 6)"},
        {PanelRoute::preset, R"({"action":"store","number":1})", "preset store 1", "kovax_execute(103, 1)"},
        {PanelRoute::line, R"({"line":"send 82 01 04 07 02 FF"})", "send 82 01 04 07 02 FF",
         "line: 82 01 04 07 02 FF"},
        {PanelRoute::line, R"({"line":"inquire zoom-position"})", "inquire zoom-position", "line: 82 09 04 47 FF"},
    };
    for (const SameCall &c : cases) {
        PanelCommand command;
        std::string why;
        ASSERT_TRUE(readPanelCommand(c.route, json(c.body), threeCameras(), command, why)) << c.body << ": " << why;
        ASSERT_EQ(command.kind, PanelCommand::Kind::call) << c.body;
        std::vector<std::string> errors;
        const std::vector<Step> script = parseScript(c.line, "t.ptz", {1, 6, 3}, errors);
        // front() below needs a step to be there, so a line that fails to parse or gives another
        // count ends the test here.
        ASSERT_TRUE(errors.empty() && script.size() == 1) << c.line;

        Rig rig;
        ASSERT_TRUE(rig.created);
        EXPECT_EQ(rig.run(command.step), std::vector<std::string>{c.reaches}) << c.body;
        if (c.route == PanelRoute::line) {
            // A frame past the driver: no call record. This line answers
            // nothing, so a second frame would wait for the first's answer:
            // the script's goes on a line of its own.
            Rig other;
            ASSERT_TRUE(other.created);
            EXPECT_EQ(other.run(script.front()), std::vector<std::string>{c.reaches}) << c.line;
            continue;
        }
        // Runs on the same rig after the page's step, so record 0 is the page's and record 1 the
        // script's.
        EXPECT_EQ(rig.run(script.front()), std::vector<std::string>{c.reaches}) << c.line;
        ASSERT_EQ(rig.calls.seen.size(), 2u) << c.body;
        const CallRecord &page = rig.calls.seen[0];
        const CallRecord &line = rig.calls.seen[1];
        // The line number tells the two apart: lineOfPage for the page, 1 for a script of one
        // line. The command text is the same, as the page's step carries the wording of the script
        // line.
        EXPECT_EQ(page.line, lineOfPage);
        EXPECT_EQ(line.line, 1);
        EXPECT_EQ(page.command, c.line) << c.body;
        EXPECT_EQ(line.command, c.line);
    }
}

TEST(PanelCommand, EveryBodyNamesItsCameraAndClient) {
    PanelCommand c;
    std::string why;
    ASSERT_TRUE(readPanelCommand(PanelRoute::focus, json(R"({"camera":3,"mode":"auto","client":"p-1"})"),
                                 threeCameras(), c, why))
        << why;
    EXPECT_EQ(c.camera, 3);
    EXPECT_EQ(c.client, "p-1");
    EXPECT_EQ(c.step.line, lineOfPage);
    ASSERT_TRUE(readPanelCommand(PanelRoute::heartbeat, json(R"({"client":"abc_9"})"), threeCameras(), c, why))
        << why;
    EXPECT_EQ(c.kind, PanelCommand::Kind::heartbeat);
    EXPECT_EQ(c.client, "abc_9");
    // An empty object is enough here, and the camera comes out as 1 without being named, although
    // the same c held 3 earlier.
    ASSERT_TRUE(readPanelCommand(PanelRoute::release, json(R"({})"), threeCameras(), c, why)) << why;
    EXPECT_EQ(c.kind, PanelCommand::Kind::release);
    EXPECT_EQ(c.camera, 1);
}

TEST(PanelCommand, ALineIsReadByTheScriptsParserAsTheHostsOwnFrame) {
    PanelCommand c;
    std::string why;
    ASSERT_TRUE(readPanelCommand(PanelRoute::line, json(R"({"camera":2,"line":"send 82 01 04 07 02 FF"})"),
                                 threeCameras(), c, why))
        << why;
    EXPECT_EQ(c.kind, PanelCommand::Kind::call);
    EXPECT_EQ(c.camera, 2);
    EXPECT_EQ(c.step.kind, StepKind::send);
    // The bytes are the frame as typed, with header 82 for camera 2 and the closing FF; nothing is
    // added.
    EXPECT_EQ(c.step.bytes, (std::vector<std::uint8_t>{0x82, 0x01, 0x04, 0x07, 0x02, 0xFF}));
    EXPECT_EQ(c.step.line, lineOfPage);
    ASSERT_TRUE(readPanelCommand(PanelRoute::line, json(R"({"line":"inquire zoom-position"})"), threeCameras(), c,
                                 why))
        << why;
    EXPECT_EQ(c.step.kind, StepKind::inquire);
    EXPECT_EQ(c.step.inquiry, "zoom-position");
}

struct Bad {
    PanelRoute route;
    const char *body;
    const char *why; // a part of the reason given
};

TEST(PanelCommand, RefusesWhatIsNotACommandOfTheRun) {
    // Limits are tried one step outside: pan 8001, tilt -4985, zoom 81, focus speed 1001 and
    // preset 7, where the table of accepted controls goes up to 8000, 4984, 80, 1000 and 6 in
    // size. The \n between the two frames stands in a raw string, so it is the JSON parser that
    // turns it into the line break refused here.
    const Bad cases[] = {
        {PanelRoute::move, R"([1,2,3])", "must be a JSON object"},
        {PanelRoute::move, R"({"pan":3000,"tilt":0})", "'zoom'"},
        {PanelRoute::move, R"({"pan":8001,"tilt":0,"zoom":0})", "'pan'"},
        {PanelRoute::move, R"({"pan":0,"tilt":-4985,"zoom":0})", "'tilt'"},
        {PanelRoute::move, R"({"pan":0,"tilt":0,"zoom":81})", "'zoom'"},
        {PanelRoute::move, R"({"pan":1.5,"tilt":0,"zoom":0})", "'pan'"},
        {PanelRoute::move, R"({"pan":"3000","tilt":0,"zoom":0})", "'pan'"},
        {PanelRoute::move, R"({"pna":3000,"pan":0,"tilt":0,"zoom":0})", "unknown member 'pna'"},
        {PanelRoute::move, R"({"camera":4,"pan":0,"tilt":0,"zoom":0})", "1 to 3"},
        {PanelRoute::move, R"({"camera":0,"pan":0,"tilt":0,"zoom":0})", "1 to 3"},
        {PanelRoute::move, R"({"client":"a b","pan":0,"tilt":0,"zoom":0})", "'client'"},
        {PanelRoute::focus, R"({"speed":1001})", "'speed'"},
        {PanelRoute::focus, R"({"speed":10,"mode":"auto"})", "one of them"},
        {PanelRoute::focus, R"({})", "one of them"},
        {PanelRoute::focus, R"({"mode":"near"})", "'mode'"},
        {PanelRoute::iris, R"({"value":2})", "'value'"},
        {PanelRoute::preset, R"({"action":"recall","number":7})", "'number'"},
        {PanelRoute::preset, R"({"action":"recall","number":0})", "'number'"},
        {PanelRoute::preset, R"({"action":"delete","number":1})", "'action'"},
        {PanelRoute::line, R"({"line":"send 81 01 04 07 02"})", "FF"},
        {PanelRoute::line, R"({"line":"move 1 2 3"})", "'send HEX' or 'inquire NAME'"},
        {PanelRoute::line, R"({"line":"inquire no-such-thing"})", "no-such-thing"},
        {PanelRoute::line, R"({"line":"send 81 01 04 07 02 FF\nsend 81 01 04 07 00 FF"})", "one line"},
        {PanelRoute::line, R"({"line":42})", "'line'"},
        {PanelRoute::heartbeat, R"({"camera":1,"extra":true})", "unknown member 'extra'"},
    };
    for (const Bad &b : cases) {
        PanelCommand c;
        std::string why;
        EXPECT_FALSE(readPanelCommand(b.route, json(b.body), threeCameras(), c, why)) << b.body;
        // A part of the reason is matched too, so a body refused for another cause still fails the
        // test.
        EXPECT_NE(why.find(b.why), std::string::npos) << b.body << ": " << why;
    }
}

TEST(PanelCommand, OneCameraTakesCameraOneOnly) {
    PanelCommand c;
    std::string why;
    // The {} is a default PanelRules, which allows one camera; the reason then says so, where
    // three cameras gave the range 1 to 3.
    EXPECT_FALSE(readPanelCommand(PanelRoute::move, json(R"({"camera":2,"pan":0,"tilt":0,"zoom":0})"), {}, c, why));
    EXPECT_NE(why.find("one camera"), std::string::npos) << why;
}

} // namespace
} // namespace ptzhost
