// ptzbridge's command line: the endpoints as written, their defaults, and
// the refusals, all before anything is opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "ptzbridge_app/options.h"

namespace {

using namespace ptzbridge::app;

// Feeds argument lists and single endpoint texts to the option parser and checks the fields it
// fills in or the message it refuses with. Accepted input is compared field by field, including
// the defaults for whatever was left out. Refused input has to return false with an error that
// contains a given fragment and stays on one line. Most cases sit in tables, and each row parses
// into a fresh object so that nothing carries over from the row before. Some expectations depend
// on the platform or the build: pseudo-terminals are refused on Windows, and the web page may be
// absent.
TEST(BridgeOptions, EndpointsAndTheirDefaults) {
    // The expected result of one listen text. A camera of 0 means that no @N was given.
    struct Case {
        std::string text;
        ListenKind kind;
        std::string host;
        std::uint16_t port;
        std::uint8_t camera;
    };
    const std::vector<Case> listens = {
        {"tcp:5678", ListenKind::tcp, "127.0.0.1", 5678, 0},
        {"tcp:0.0.0.0:5678", ListenKind::tcp, "0.0.0.0", 5678, 0},
        {"udp:", ListenKind::udp, "127.0.0.1", 52381, 0},
        {"udp:0", ListenKind::udp, "127.0.0.1", 0, 0},
        {"udp:[::1]", ListenKind::udp, "::1", 52381, 0},
        {"udp:52382@2", ListenKind::udp, "127.0.0.1", 52382, 2},
        {"udp-bare:", ListenKind::udpBare, "127.0.0.1", 1259, 0},
        {"udp-bare:10.0.0.2@7", ListenKind::udpBare, "10.0.0.2", 1259, 7},
        {"tcp:[::1]:5678@1", ListenKind::tcp, "::1", 5678, 1},
    };
    for (const Case &c : listens) {
        SCOPED_TRACE(c.text);
        ListenEndpoint l;
        std::string why;
        // ASSERT ends the whole test at the first text refused, so the fields of a failed parse
        // are never compared.
        ASSERT_TRUE(parseListen(c.text, l, why)) << why;
        EXPECT_EQ(l.kind, c.kind);
        EXPECT_EQ(l.host, c.host);
        EXPECT_EQ(l.port, c.port);
        EXPECT_EQ(l.camera, c.camera);
    }
    // The device has a default so that the network rows can leave it out; they expect it to stay
    // empty.
    struct CameraCase {
        std::string text;
        CameraKind kind;
        std::string host;
        std::uint16_t port;
        std::string device = "";
    };
    const std::vector<CameraCase> cameras = {
        {"sim", CameraKind::sim, "", 0},
        {"tcp:cam.local:5678", CameraKind::tcp, "cam.local", 5678},
        {"udp:192.168.0.90", CameraKind::udp, "192.168.0.90", 52381},
        {"udp:[fe80::1%2]:52000", CameraKind::udp, "fe80::1%2", 52000},
        {"udp-bare:192.168.0.90", CameraKind::udpBare, "192.168.0.90", 1259},
        // Anything else is a serial device, as written.
        {"/dev/ttyUSB0", CameraKind::serial, "", 0, "/dev/ttyUSB0"},
        {"/dev/serial/by-id/usb-adapter:1.0-port0", CameraKind::serial, "", 0, "/dev/serial/by-id/usb-adapter:1.0-port0"},
        {"ttyS1", CameraKind::serial, "", 0, "ttyS1"},
        {"COM3", CameraKind::serial, "", 0, "COM3"},
        {"com12:", CameraKind::serial, "", 0, "com12:"},
        {"\\\\.\\COM10", CameraKind::serial, "", 0, "\\\\.\\COM10"},
    };
    for (const CameraCase &c : cameras) {
        SCOPED_TRACE(c.text);
        CameraEndpoint e;
        std::string why;
        ASSERT_TRUE(parseCamera(c.text, e, why)) << why;
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.host, c.host);
        EXPECT_EQ(e.port, c.port);
        EXPECT_EQ(e.device, c.device);
    }
}

TEST(BridgeOptions, RefusalsNameWhatIsWrong) {
    // Each row pairs a command line with a fragment of its refusal. Port 0 is fine for a listener,
    // where the system picks a free port, but not for a camera, which has to be reached at a known
    // one. A misspelt or unknown prefix such as tpc: or serial: is refused and not taken for a
    // device name. The simulated chain has one camera unless --cameras says more, so @2 falls
    // outside it.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--listen", "tcp:0"}, "'--camera' is required"},
        {{"--camera", "sim"}, "'--listen' is required"},
        {{"--camera", "tpc:10.0.0.1:5678", "--listen", "tcp:0"}, "or a serial device"},
        {{"--camera", "serial:/dev/ttyUSB0", "--listen", "tcp:0"}, "or a serial device"},
        {{"--camera", "/dev/ttyUSB0", "--line", "9600", "--listen", "tcp:0"}, "expected BAUD,DPS such as 9600,8N1"},
        {{"--camera", "/dev/ttyUSB0", "--line", "9600,8X1", "--listen", "tcp:0"}, "parity N, E or O"},
        {{"--camera", "/dev/ttyUSB0", "--line", "9600,9N1", "--listen", "tcp:0"}, "data bits 5-8"},
        {{"--camera", "/dev/ttyUSB0", "--line", "", "--listen", "tcp:0"}, "--line"},
        {{"--camera", "sim", "--line", "9600,8N1", "--listen", "tcp:0"}, "'--line' needs a serial camera"},
        {{"--camera", "/dev/ttyUSB0", "--cameras", "3", "--listen", "udp:0"}, "needs '--camera sim'"},
        {{"--camera", "/dev/ttyUSB0", "--camera-from", "127.0.0.2", "--listen", "udp:0"}, "needs a UDP camera"},
        {{"--camera", "tcp:host", "--listen", "tcp:0"}, "with a port"},
        {{"--camera", "tcp:host:0", "--listen", "tcp:0"}, "not a port"},
        {{"--camera", "sim", "--listen", "tcp:"}, "with a port"},
        {{"--camera", "sim", "--listen", "udp:0@0"}, "1 to 7"},
        {{"--camera", "sim", "--listen", "udp:0@x"}, "1 to 7"},
        {{"--camera", "sim", "--listen", "udp:0@2"}, "camera 2 is not in the chain of 1"},
        {{"--camera", "udp:10.0.0.1", "--cameras", "3", "--listen", "udp:0"}, "needs '--camera sim'"},
        {{"--camera", "sim", "--camera", "sim", "--listen", "udp:0"}, "given twice"},
        {{"--camera", "sim", "--listen", "udp:0", "--max-controllers", "0"}, "expected 1 to 256"},
        {{"--camera", "tcp:10.0.0.1:5678", "--camera-from", "127.0.0.2", "--listen", "udp:0"}, "needs a UDP camera"},
        {{"--camera", "udp:10.0.0.1", "--camera-from", "127.0.0.2:x", "--listen", "udp:0"}, "--camera-from"},
        {{"--camera", "sim", "--listen", "udp:0", "--grade=all"}, "expected --grade or --grade=strict"},
        {{"--camera", "sim", "--listen", "udp:0", "--record"}, "--record"},
        {{"--camera", "sim", "--listen", "udp:0", "--record="}, "--record"},
    };
    for (const auto &[args, want] : cases) {
        Options o;
        std::string error;
        EXPECT_FALSE(parseOptions(args, o, error)) << want;
        EXPECT_NE(error.find(want), std::string::npos) << error;
        // The refusal must fit on one line, whatever the cause.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    Options o;
    std::string error;
    // --listen may be repeated and adds up, where a second --camera is refused above. The @3 is
    // accepted only because --cameras makes the chain long enough.
    ASSERT_TRUE(parseOptions({"--camera", "sim", "--cameras", "3", "--listen", "udp:0@3", "--listen", "tcp:0"}, o,
                             error))
        << error;
    EXPECT_EQ(o.cameras, 3);
    EXPECT_EQ(o.listens.size(), 2u);
    EXPECT_TRUE(o.reconnect);
    EXPECT_EQ(o.grade, ptzbridge::app::Grade::none);
    // The bare flag means breaches and =strict means strict; without the flag the grade stays
    // none, as checked just above.
    for (const auto &[flag, grade] : {std::pair<std::string, ptzbridge::app::Grade>{"--grade", ptzbridge::app::Grade::breaches},
                                      {"--grade=strict", ptzbridge::app::Grade::strict}}) {
        Options g;
        ASSERT_TRUE(parseOptions({"--camera", "sim", "--listen", "udp:0", flag}, g, error)) << error;
        EXPECT_EQ(g.grade, grade) << flag;
    }

    // A serial line is 9600 8N1 unless --line says otherwise, read as
    // ptzhost reads a driver's settings.
    const auto line = [&error](std::vector<std::string> args) {
        Options s;
        args.insert(args.end(), {"--camera", "/dev/ttyUSB0", "--listen", "udp:0@3"});
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // lambda that returns one.
        EXPECT_TRUE(parseOptions(args, s, error)) << error;
        return s.line;
    };
    const serialline::LineSettings standard = line({});
    EXPECT_EQ(serialline::describeLineSettings(standard), "9600 baud, 8 data bits, no parity, 1 stop bit");
    // Every part differs from the default, so a field that was ignored would show in the
    // description.
    const serialline::LineSettings given = line({"--line", "38400,7E2"});
    EXPECT_EQ(serialline::describeLineSettings(given), "38400 baud, 7 data bits, even parity, 2 stop bits");

    EXPECT_EQ(o.record, "") << "no record unless asked";
    Options r;
    // --rec is accepted as a shortened --record, with its value in the next argument.
    ASSERT_TRUE(parseOptions({"--camera", "sim", "--listen", "udp:0", "--rec", "run.jsonl"}, r, error)) << error;
    EXPECT_EQ(r.record, "run.jsonl");

    // The address a UDP camera's messages come from: port 52381 unless given.
    for (const auto &[text, host, port] : {std::tuple<std::string, std::string, std::uint16_t>{"127.0.0.2", "127.0.0.2", 52381},
                                           {"[::1]:40000", "::1", 40000}}) {
        // The default source port is 52381 even though this camera is udp-bare, whose own port
        // defaults to 1259. The same parse also checks that --no-reconnect turns off what is on by
        // default.
        Options f;
        ASSERT_TRUE(parseOptions({"--camera", "udp-bare:127.0.0.1", "--camera-from", text, "--listen", "udp:0",
                                  "--no-reconnect"},
                                 f, error))
            << error;
        EXPECT_EQ(f.cameraFrom, host);
        EXPECT_EQ(f.cameraFromPort, port);
        EXPECT_FALSE(f.reconnect);
    }
}

// A pseudo-terminal for a serial controller, with the links to it in the
// order of the pty listeners; refused where there is none.
TEST(BridgeOptions, PtyListenersAndTheirLinks) {
#ifdef _WIN32
    const std::string noPty = "not available on Windows";
#else
    // Left empty, so on these systems every row falls back to its first text.
    const std::string noPty;
#endif
    // Where Windows refuses the pty itself first, its refusal is the one.
    const std::vector<std::tuple<std::vector<std::string>, std::string, std::string>> refusals = {
        {{"--camera", "sim", "--listen", "pty:0"}, "expected pty, tcp:", ""},
        {{"--camera", "sim", "--listen", "pty@8"}, "1 to 7", ""},
        {{"--camera", "sim", "--listen", "pty@2"}, "camera 2 is not in the chain of 1", noPty},
        {{"--camera", "sim", "--listen", "tcp:0", "--link", "/tmp/cam"}, "'--link' needs a '--listen pty'", ""},
        {{"--camera", "sim", "--listen", "pty", "--link", "/tmp/a", "--link", "/tmp/b"}, "given 2 times, for 1 pty listener)", noPty},
        {{"--camera", "sim", "--listen", "pty", "--link"}, "--link", ""},
    };
    for (const auto &[args, posix, windows] : refusals) {
        // The third column replaces the expected text only where it is filled in. For pty@2 that
        // is the chain message on POSIX and the Windows refusal on Windows; rows with an empty
        // third column expect the same words on both.
        const std::string &want = windows.empty() ? posix : windows;
        Options o;
        std::string error;
        EXPECT_FALSE(parseOptions(args, o, error)) << want;
        EXPECT_NE(error.find(want), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    Options o;
    std::string error;
    // Two links for three listeners, with the TCP one in between. Links are paired with pty
    // listeners only, so /tmp/two goes to the first and /tmp/all to the third, and the TCP
    // listener keeps an empty link.
    const bool taken = parseOptions({"--camera", "sim", "--cameras", "2", "--listen", "pty@2", "--listen", "tcp:0",
                                     "--listen", "pty", "--link", "/tmp/two", "--link", "/tmp/all"},
                                    o, error);
#ifdef _WIN32
    EXPECT_FALSE(taken);
    EXPECT_NE(error.find("not available on Windows"), std::string::npos) << error;
#else
    ASSERT_TRUE(taken) << error;
    // Guards the indexing below: with fewer listeners the test stops here and does not read past
    // the end.
    ASSERT_EQ(o.listens.size(), 3u);
    EXPECT_EQ(o.listens[0].kind, ListenKind::pty);
    EXPECT_EQ(o.listens[0].camera, 2);
    EXPECT_EQ(o.listens[0].link, "/tmp/two");
    EXPECT_EQ(o.listens[1].link, "");
    EXPECT_EQ(o.listens[2].kind, ListenKind::pty);
    EXPECT_EQ(o.listens[2].camera, 0);
    EXPECT_EQ(o.listens[2].link, "/tmp/all");
#endif
}

// What the bridge writes (the record, a pty's link) never reaches the
// serial camera it reads, nor another thing it writes: by the file where
// it exists, through a link or another spelling, by the name where not.
TEST(BridgeOptions, AnOutputNeverOverwritesAnInputOrAnotherOutput) {
    namespace fs = std::filesystem;
    // Names relative to a folder of the test's own: a Windows path with a
    // drive letter reads as a misspelt endpoint.
    const fs::path dir = fs::path(testing::TempDir()) / ("ptzbridge-outputs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // Clears whatever an earlier run may have left under the same name.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The working directory belongs to the whole process, so it is remembered and restored at the
    // end. The checks in this test are EXPECTs, so one that fails does not skip the restoring.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    const std::string device = "ttyCAM";
    // Writes one byte so that the file exists; the temporary stream closes it at the end of the
    // statement. An ordinary file stands in for the serial device, because only its identity
    // matters here.
    std::ofstream(device).put('\n');
    const std::string other = "run.jsonl";
    const std::string byLink = "camera-link";
    std::error_code ec;
    // Creating a symbolic link can fail, on Windows for want of the privilege. The error code
    // keeps that from throwing, and the row that needs the link is then left out.
    fs::create_symlink(device, byLink, ec);
    const bool haveLinks = !ec;
    const std::string respelt = (fs::path(".") / device).string();
    // Not created at all, so the rows that use it can only be caught by comparing names.
    const std::string newLink = "pty-link";
    const std::vector<std::string> serial = {"--camera", device, "--listen", "tcp:0"};
    // Each call starts again from the serial camera and one TCP listener, then adds the options
    // under test.
    const auto parse = [&](std::vector<std::string> more, std::string &error) {
        std::vector<std::string> args = serial;
        args.insert(args.end(), more.begin(), more.end());
        Options o;
        return parseOptions(args, o, error);
    };
    struct Refusal {
        std::vector<std::string> args;
        std::string want;
        // Marks the rows that need a pty listener, which are removed on Windows.
        bool pty = false;
    };
    // The first three rows name the camera's existing file as itself, as ./ttyCAM and by its full
    // path. The later rows set two outputs against each other while neither exists: pty-link and
    // ./pty-link must still count as one.
    std::vector<Refusal> refusals = {
        {{"--record", device}, "the same file as the camera"},
        {{"--record", respelt}, "the same file as the camera"},
        {{"--record", (fs::current_path() / device).string()}, "the same file as the camera"},
        {{"--listen", "pty", "--link", device}, "the same file as the camera", true},
        {{"--listen", "pty", "--record", newLink, "--link", newLink}, "--link '" + newLink + "' is the same file as --record", true},
        {{"--listen", "pty", "--listen", "pty", "--link", newLink, "--link", (fs::path(".") / newLink).string()},
         "is the same file as --link", true},
    };
    if (haveLinks) {
        refusals.push_back({{"--record", byLink}, "the same file as the camera"});
    }
#ifdef _WIN32
    // On Windows the pty itself would be refused, and the message would not be the one expected
    // here.
    std::erase_if(refusals, [](const Refusal &r) { return r.pty; });
#endif
    for (const Refusal &r : refusals) {
        // The last argument is the path that collides, which is enough to identify the row.
        SCOPED_TRACE(r.args.back());
        std::string error;
        EXPECT_FALSE(parse(r.args, error));
        EXPECT_NE(error.find(r.want), std::string::npos) << error;
        EXPECT_NE(error.find("never overwrites"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    std::string error;
    // The counterpart to the refusals: an output with a name of its own is accepted, so the check
    // does not simply refuse every --record.
    EXPECT_TRUE(parse({"--record", other}, error)) << error;
#ifndef _WIN32
    EXPECT_TRUE(parse({"--listen", "pty", "--record", other, "--link", newLink}, error)) << error;
#endif
    EXPECT_FALSE(fs::exists(newLink)) << "nothing is made while the options are read";
    // Leave the folder before deleting it; Windows does not remove a directory that is some
    // process's current one.
    fs::current_path(before);
    fs::remove_all(dir);
}

// --web [HOST:]PORT: loopback unless a host is given; absent from a build
// without the web layer.
TEST(BridgeOptions, TheWebPageWhereTheBuildHasOne) {
    const std::vector<std::string> base = {"--camera", "sim", "--listen", "tcp:0"};
    const auto parse = [&](const std::string &web, Options &o, std::string &error) {
        std::vector<std::string> args = base;
        args.insert(args.end(), {"--web", web});
        return parseOptions(args, o, error);
    };
    Options o;
    std::string error;
    // Without the web layer the option is still recognised, but refused with its own message, and
    // the usage text says the same. The rest of the test needs the page, so it ends here.
    if (!haveWebPage()) {
        EXPECT_FALSE(parse("8080", o, error));
        EXPECT_NE(error.find("not in this build"), std::string::npos) << error;
        EXPECT_NE(usageText().find("--web [HOST:]PORT   not in this build"), std::string::npos);
        return;
    }
    // As with the listeners, a lone number is a port on loopback, and port 0 is kept as given.
    for (const auto &[text, host, port] : {std::tuple<std::string, std::string, std::uint16_t>{"8080", "127.0.0.1", 8080},
                                           {"0", "127.0.0.1", 0},
                                           {"0.0.0.0:9000", "0.0.0.0", 9000},
                                           {"[::1]:9001", "::1", 9001}}) {
        SCOPED_TRACE(text);
        Options w;
        ASSERT_TRUE(parse(text, w, error)) << error;
        // The web endpoint is optional, so it has to be present before the next lines look inside
        // it.
        ASSERT_TRUE(w.web);
        EXPECT_EQ(w.web->host, host);
        EXPECT_EQ(w.web->port, port);
    }
    ASSERT_TRUE(parseOptions(base, o, error)) << error;
    EXPECT_FALSE(o.web) << "no page unless asked for";
    // Not a number, a port above 65535, a host with its port left empty, and a bracket that is
    // never closed. The third shows that --web has no default port to fall back on.
    for (const std::string bad : {"x", "70000", "127.0.0.1:", "[::1"}) {
        SCOPED_TRACE(bad);
        Options w;
        EXPECT_FALSE(parse(bad, w, error));
        EXPECT_NE(error.find("'--web'"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

} // namespace
