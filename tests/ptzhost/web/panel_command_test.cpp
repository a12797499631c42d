// The control page's request bodies: what each becomes, and what is
// refused before anything reaches a camera.
#include <gtest/gtest.h>

#include "kovax.h"
#include "panel/panel_command.h"
#include "records/records.h"

namespace ptzhost {
namespace {

// A body that is no JSON is a mistake in the test's own table. It is reported with EXPECT, because
// ASSERT cannot be used in a function that returns a value, and the test goes on with an empty
// JsonValue.
web::JsonValue json(const std::string &text) {
    std::string why;
    const std::optional<web::JsonValue> v = web::parseJson(text, why);
    EXPECT_TRUE(v) << text << ": " << why;
    return v.value_or(web::JsonValue{});
}

// With three cameras, 3 is the highest number taken; the refusals below try 0 and 4, one step
// outside on each side.
PanelRules threeCameras() {
    PanelRules rules;
    rules.cameras = 3;
    return rules;
}

// What a, b and c are compared with depends on kind: pan, tilt and zoom for a move, code and value
// for an execute. For a heartbeat or a release they are compared with nothing, so the zeros in
// those rows claim nothing.
struct Good {
    PanelRoute route;
    const char *body;
    PanelCommand::Kind kind;
    std::uint8_t camera;
    std::int32_t a; // pan, or the code
    std::int32_t b; // tilt, or the value
    std::int32_t c; // zoom
    const char *text;
};

// Two rules show in the rows beyond the plain mapping: a body without "camera" means camera 1, and
// a move with all three speeds at 0 has the text "stop" instead of "move 0 0 0". The second move
// row sits on the limits, -8000, 4984 and 80, which must still be taken.
TEST(PanelCommand, EachRouteBecomesTheCallAScriptLineMakes) {
    using K = PanelCommand::Kind;
    const Good cases[] = {
        {PanelRoute::move, R"({"pan":3000,"tilt":-200,"zoom":0})", K::move, 1, 3000, -200, 0, "move 3000 -200 0"},
        {PanelRoute::move, R"({"camera":3,"pan":-8000,"tilt":4984,"zoom":80,"client":"p-1"})", K::move, 3, -8000,
         4984, 80, "move -8000 4984 80"},
        {PanelRoute::move, R"({"pan":0,"tilt":0,"zoom":0})", K::move, 1, 0, 0, 0, "stop"},
        {PanelRoute::focus, R"({"speed":-1000})", K::execute, 1, execFocusDrive, -1000, 0, "focus -1000"},
        {PanelRoute::focus, R"({"camera":2,"mode":"auto"})", K::execute, 2, execFocusAuto, 0, 0, "focus auto"},
        {PanelRoute::focus, R"({"mode":"manual"})", K::execute, 1, execFocusManual, 0, 0, "focus manual"},
        {PanelRoute::iris, R"({"value":-1})", K::execute, 1, execIrisDrive, -1, 0, "iris -1"},
        {PanelRoute::preset, R"({"action":"recall","number":6})", K::execute, 1, execPresetRecall, 6, 0,
         "preset recall 6"},
        {PanelRoute::preset, R"({"action":"store","number":1})", K::execute, 1, execPresetStore, 1, 0,
         "preset store 1"},
        {PanelRoute::heartbeat, R"({"client":"abc_9"})", K::heartbeat, 1, 0, 0, 0, ""},
        {PanelRoute::release, R"({})", K::release, 1, 0, 0, 0, ""},
    };
    for (const Good &g : cases) {
        // A new command for each row, so that no field left over from the row before can make a
        // comparison pass.
        PanelCommand c;
        std::string why;
        ASSERT_TRUE(readPanelCommand(g.route, json(g.body), threeCameras(), c, why)) << g.body << ": " << why;
        EXPECT_EQ(c.kind, g.kind) << g.body;
        EXPECT_EQ(c.camera, g.camera) << g.body;
        EXPECT_EQ(c.text, g.text) << g.body;
        if (g.kind == K::move) {
            EXPECT_EQ(c.pan, g.a) << g.body;
            EXPECT_EQ(c.tilt, g.b) << g.body;
            EXPECT_EQ(c.zoom, g.c) << g.body;
        } else if (g.kind == K::execute) {
            EXPECT_EQ(c.code, g.a) << g.body;
            // The number goes through as the page gives it: preset recall 6 must arrive as value
            // 6, not shifted to a count from zero.
            EXPECT_EQ(c.value, g.b) << g.body;
        }
    }
}

TEST(PanelCommand, ALineIsReadByTheScriptsParserAsTheHostsOwnFrame) {
    PanelCommand c;
    std::string why;
    // The body's camera 2 and the header 82 agree here.
    ASSERT_TRUE(readPanelCommand(PanelRoute::line, json(R"({"camera":2,"line":"send 82 01 04 07 02 FF"})"),
                                 threeCameras(), c, why))
        << why;
    EXPECT_EQ(c.kind, PanelCommand::Kind::raw);
    EXPECT_EQ(c.camera, 2);
    EXPECT_EQ(c.step.kind, StepKind::send);
    EXPECT_EQ(c.step.bytes, (std::vector<std::uint8_t>{0x82, 0x01, 0x04, 0x07, 0x02, 0xFF}));
    // lineOfPage stands where a script's step has its line number, as this step comes from no
    // script.
    EXPECT_EQ(c.step.line, lineOfPage);
    // The same c is filled again, so the second read has to replace the send step of the first; a
    // kind left standing would fail the check below.
    ASSERT_TRUE(readPanelCommand(PanelRoute::line, json(R"({"line":"inquire zoom-position"})"), threeCameras(), c,
                                 why))
        << why;
    EXPECT_EQ(c.step.kind, StepKind::inquire);
    EXPECT_EQ(c.step.inquiry, "zoom-position");
}

// Only a part of the reason is kept, the piece that shows the right rule refused the body, so the
// rest of the wording can change without touching the table.
struct Bad {
    PanelRoute route;
    const char *body;
    const char *why; // a part of the reason given
};

TEST(PanelCommand, RefusesWhatIsNotACommandOfTheRun) {
    // The limits are tried one step outside what the accepted rows use: pan 8001, zoom 81, preset
    // 0 and 7. The row with 'pna' also has all three speeds, valid, so that only the unknown name
    // can be what is refused. In the row of two sends, the \n inside the raw string is JSON's own
    // escape: it turns into a real line break when the body is parsed, and the reader then has two
    // lines before it.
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
        // Refusal alone is not enough: a body refused for another reason than the row's would hide
        // that its rule no longer works.
        EXPECT_NE(why.find(b.why), std::string::npos) << b.body << ": " << why;
    }
}

TEST(PanelCommand, OneCameraTakesCameraOneOnly) {
    PanelCommand c;
    std::string why;
    // The empty braces are PanelRules as it is by default, and the reason must then speak of one
    // camera, not of a range such as "1 to 3".
    EXPECT_FALSE(readPanelCommand(PanelRoute::move, json(R"({"camera":2,"pan":0,"tilt":0,"zoom":0})"), {}, c, why));
    EXPECT_NE(why.find("one camera"), std::string::npos) << why;
}

} // namespace
} // namespace ptzhost
