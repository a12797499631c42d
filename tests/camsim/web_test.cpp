// camsim --web as a process: GET /state follows what a VISCA controller
// does over TCP, the event stream carries camsim's records and state, and
// every bad request gets its HTTP error with a JSON body while the camera
// and camsim's loop go on as if nothing had happened.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/socket.h>
#include <memory>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

#include <httplib.h>

#include "camsim_process.h"
#include "web/json.h"
#include "wire.h"

namespace {

using camsimtest::Bytes;
using camsimtest::Camsim;
using camsimtest::Fd;

using camsimtest::waitMs;

// Absolute position pan 10.00 deg (03E8), tilt 5.00 deg (01F4) at 0x28 (10 deg/s).
const Bytes absoluteTen{0x81, 0x01, 0x06, 0x02, 0x28, 0x28, 0x00, 0x03, 0x0E, 0x08, 0x00, 0x01, 0x0F, 0x04, 0xFF};
// Used as a probe: it moves nothing, and a camera still at the wide end answers 90 50 00 00 00 00
// FF.
const Bytes zoomInquiry{0x81, 0x09, 0x04, 0x47, 0xFF};

// camsim with --web 0 and the port of its page.
struct WebCamsim {
    // The port is known only once camsim prints its web page line, so the constructor waits for
    // it. If the line doesn't come in time, webPort stays 0, which the tests check before they
    // connect.
    explicit WebCamsim(std::vector<std::string> args) : camsim(CAMSIM_PATH, withWeb(std::move(args))) {
        const auto line = camsim.process.waitForLine("web page at", waitMs).value_or("");
        // The port follows the last colon, as the address before it may hold others, and stoi
        // stops at the first character that is no digit.
        const std::size_t colon = line.rfind(':');
        if (colon != std::string::npos) {
            webPort = std::stoi(line.substr(colon + 1));
        }
    }
    // Port 0 lets the system choose a free one, so several camsims can run at the same time
    // without clashing.
    static std::vector<std::string> withWeb(std::vector<std::string> args) {
        args.insert(args.end(), {"--web", "0"});
        return args;
    }
    Camsim camsim;
    int webPort = 0;
};

// Fetches a path and parses the body, checking status and content type on the way. Failures are
// recorded without ending the test, and the caller then gets an empty value, so look members up
// with care afterwards.
web::JsonValue getJson(httplib::Client &client, const std::string &path, int expectedStatus = 200) {
    auto r = client.Get(path);
    if (!r) {
        ADD_FAILURE() << "no answer to GET " << path;
        return {};
    }
    EXPECT_EQ(r->status, expectedStatus) << path << ": " << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << path;
    std::string why;
    auto v = web::parseJson(r->body, why);
    EXPECT_TRUE(v) << path << ": " << why << ": " << r->body;
    return v.value_or(web::JsonValue{});
}

// The reference points into the state passed in, which must outlive it. Where there is no camera
// it refers to a static empty value, in which number finds nothing and gives -9999.
const web::JsonValue &firstCamera(const web::JsonValue &state) {
    static const web::JsonValue none;
    const web::JsonValue *cameras = state.find("cameras");
    return cameras != nullptr && !cameras->items.empty() ? cameras->items[0] : none;
}

// A missing or non-numeric member becomes -9999, so a check against a real reading fails with a
// plain message.
double number(const web::JsonValue &object, const char *key) {
    const web::JsonValue *v = object.find(key);
    return v != nullptr && v->kind == web::JsonValue::Kind::number ? v->number : -9999;
}

// Makes one move over TCP on a chain of two cameras and checks that the page's state tells of it
// for camera 1 and not for camera 2.
TEST(CamsimWeb, ServesItsPageAndTheStateFollowsAController) {
    WebCamsim cs({"--listen", "tcp:0", "--cameras", "2"});
    const auto port = camsimtest::listeningPort(cs.camsim.line);
    ASSERT_TRUE(port) << cs.camsim.line;
    ASSERT_NE(cs.webPort, 0) << cs.camsim.process.output();
    httplib::Client client("127.0.0.1", cs.webPort);

    for (const char *path : {"/", "/camsim.js", "/camsim.css", "/events.js", "/common.css"}) {
        auto r = client.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 200) << path;
    }
    auto page = client.Get("/");
    EXPECT_NE(page->body.find("<title>camsim</title>"), std::string::npos);

    Fd controller(camsimtest::connectTcp(*port));
    ASSERT_TRUE(controller.ok());
    ASSERT_TRUE(camsimtest::writeAll(controller.get(), absoluteTen));
    // Waiting for the completion 90 51 FF, and not just the acknowledgement 90 41 FF, means the
    // move has ended before the state is fetched. The angles can then be compared exactly and no
    // socket is busy.
    ASSERT_EQ(camsimtest::readMessages(controller.get(), 2, waitMs), (std::vector<std::string>{"90 41 FF", "90 51 FF"}));

    const web::JsonValue state = getJson(client, "/state");
    EXPECT_EQ(state.find("event")->text, "state");
    const web::JsonValue &camera = firstCamera(state);
    EXPECT_EQ(number(camera, "pan_degrees"), 10);
    EXPECT_EQ(number(camera, "tilt_degrees"), 5);
    EXPECT_EQ(camera.find("busy_sockets")->number, 0);
    EXPECT_EQ(state.find("cameras")->items.size(), 2u);
    const auto &messages = state.find("messages")->items;
    // The log names a controller by the port its own socket was given, which is why the expected
    // text is built from localPort.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].find("controller")->text,
              "tcp 127.0.0.1:" + std::to_string(camsimtest::localPort(controller.get())));
    // The controller's report card, as it stands.
    const auto &cards = state.find("controllers")->items;
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].find("controller")->text, messages[0].find("controller")->text);
    EXPECT_EQ(number(cards[0], "messages"), 1);
    ASSERT_EQ(messages[0].find("replies")->items.size(), 2u);
    EXPECT_EQ(messages[0].find("replies")->items[1].find("bytes")->text, "90 51 FF");

    // Camera 2 was sent nothing, so it still stands at pan 0 and its list of messages is empty,
    // although the line as a whole has one.
    const web::JsonValue second = getJson(client, "/state?camera=2");
    EXPECT_EQ(number(firstCamera(second), "camera"), 2);
    EXPECT_EQ(number(firstCamera(second), "pan_degrees"), 0);
    EXPECT_TRUE(second.find("messages")->items.empty());
    EXPECT_EQ(cs.camsim.process.stop(SIGTERM, waitMs), 0);
}

// The page's state names the line as camsim's records do, a UTF-8 link
// path as it is.
TEST(CamsimWeb, TheStateNamesALinkWithAnAccentAsItIs) {
    // The two bytes C3 A9 are one accented letter in UTF-8. The process id keeps test runs side by
    // side from using the same link path.
    const std::string link = ::testing::TempDir() + "cam\xC3\xA9ra-web-" + std::to_string(::getpid());
    WebCamsim cs({"--listen", "pty", "--link", link});
    const auto pty = camsimtest::listeningPty(cs.camsim.line);
    ASSERT_TRUE(pty && cs.webPort) << cs.camsim.process.output();
    httplib::Client client("127.0.0.1", cs.webPort);
    const web::JsonValue state = getJson(client, "/state");
    const web::JsonValue *line = state.find("line");
    ASSERT_TRUE(line != nullptr && line->find("listening") != nullptr) << cs.camsim.process.output();
    ASSERT_EQ(line->find("listening")->items.size(), 1u);
    // The listening entry starts with the transport, while the address has the same text without
    // it.
    EXPECT_EQ(line->find("listening")->items[0].text, "pty " + *pty + " (link " + link + ")");
    EXPECT_EQ(line->find("address")->text, *pty + " (link " + link + ")");
    EXPECT_EQ(cs.camsim.process.stop(SIGTERM, waitMs), 0);
}

// One row of the table of refused requests. The error need only be the start of the message camsim
// sends, so a row can leave off a tail such as the range of cameras.
struct BadRequest {
    const char *what;
    const char *method;
    const char *path;
    std::string body;
    int status;
    const char *error;
};

// Takes the camera's counters before and after a run of refused requests. One inquiry from the
// controller lies between the two snapshots, so its count is the only difference expected.
TEST(CamsimWeb, BadRequestsGetAJsonErrorAndNothingReachesTheCamera) {
    WebCamsim cs({"--listen", "tcp:0", "--cameras", "2"});
    const auto port = camsimtest::listeningPort(cs.camsim.line);
    ASSERT_TRUE(port && cs.webPort) << cs.camsim.process.output();
    Fd controller(camsimtest::connectTcp(*port));
    ASSERT_TRUE(camsimtest::writeAll(controller.get(), zoomInquiry));
    // The reply must be read before the first snapshot, so that this inquiry is already counted in
    // it and not in the difference.
    ASSERT_EQ(camsimtest::readMessages(controller.get(), 1, waitMs).size(), 1u);

    httplib::Client client("127.0.0.1", cs.webPort);
    const web::JsonValue before = getJson(client, "/state");
    // The two rows with a body on GET differ by size: 5000 bytes pass the limit of 4096 and give
    // 413, while the 2 bytes of {} are within it and give 400 because GET takes no body.
    const std::vector<BadRequest> table{
        {"an unknown path", "GET", "/nothing", "", 404, "no such path: /nothing"},
        {"a camera that does not exist", "GET", "/state?camera=3", "", 400, "no camera '3': the chain has cameras 1 to 2"},
        {"a camera that is no number", "GET", "/state?camera=two", "", 400, "no camera 'two'"},
        {"a query camsim does not know", "GET", "/state?zoom=1", "", 400, "/state takes camera=N alone, not 'zoom'"},
        {"a camera left empty", "GET", "/state?camera=", "", 400, "no camera ''"},
        {"a camera with a leading zero", "GET", "/state?camera=01", "", 400, "no camera '01'"},
        {"two cameras asked at once", "GET", "/state?camera=1&camera=2", "", 400, "the query names 'camera' twice"},
        {"a POST where only GET goes", "POST", "/state", "{}", 405, "POST is not allowed on /state"},
        {"a body over the limit", "GET", "/state", std::string(5000, 'x'), 413,
         "request body too large: at most 4096 bytes"},
        {"a GET with a body", "GET", "/state", "{}", 400, "GET takes no request body"},
    };
    // The rows run one after another against the same camsim, so each also shows that the refusals
    // before it left the server answering.
    for (const BadRequest &b : table) {
        if (!b.body.empty() && std::string(b.method) == "GET") {
            // A GET with a body: sent raw, as the client has no such call.
            Fd raw(camsimtest::connectTcp(static_cast<unsigned>(cs.webPort)));
            std::string text = std::string("GET ") + b.path + " HTTP/1.1\r\nHost: 127.0.0.1:";
            text.append(std::to_string(cs.webPort)).append("\r\nContent-Length: ");
            // Content-Length must match the body exactly, since it is what tells the server how
            // many bytes belong to this request.
            text.append(std::to_string(b.body.size())).append("\r\n\r\n").append(b.body);
            ASSERT_TRUE(camsimtest::writeAll(raw.get(), Bytes(text.begin(), text.end())));
            const Bytes got = camsimtest::readBytes(raw.get(), 4096, 2000);
            const std::string answer(got.begin(), got.end());
            EXPECT_NE(answer.find("HTTP/1.1 " + std::to_string(b.status)), std::string::npos) << b.what << ": " << answer;
            EXPECT_NE(answer.find("application/json"), std::string::npos) << b.what;
            EXPECT_NE(answer.find(b.error), std::string::npos) << b.what << ": " << answer;
            continue;
        }
        httplib::Result r = std::string(b.method) == "POST" ? client.Post(b.path, b.body, "application/json")
                                                            : client.Get(b.path);
        ASSERT_TRUE(r) << b.what;
        EXPECT_EQ(r->status, b.status) << b.what << ": " << r->body;
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << b.what;
        // The pattern opens with the brace and key but has no closing quote, which is what lets a
        // row give just the beginning of the message.
        EXPECT_NE(r->body.find(std::string("{\"error\":\"") + b.error), std::string::npos) << b.what << ": " << r->body;
    }
    // The camera took nothing of it, and camsim still answers its controller.
    ASSERT_TRUE(camsimtest::writeAll(controller.get(), zoomInquiry));
    EXPECT_EQ(camsimtest::readMessages(controller.get(), 1, waitMs), (std::vector<std::string>{"90 50 00 00 00 00 FF"}));
    const web::JsonValue after = getJson(client, "/state");
    // An inquiry doesn't count as an accepted frame, so frames_accepted stays equal while
    // inquiries goes up by one for the probe above.
    EXPECT_EQ(number(firstCamera(after), "frames_accepted"), number(firstCamera(before), "frames_accepted"));
    EXPECT_EQ(number(firstCamera(after), "inquiries"), number(firstCamera(before), "inquiries") + 1);
    EXPECT_EQ(cs.camsim.process.stop(SIGTERM, waitMs), 0);
}

// The empty line at the end completes the request head; until it arrives the server has no whole
// request to answer.
std::string httpGet(const std::string &path, int port) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

// Fills the places for event streams, then shows in turn that one more is refused, a plain request
// is still served, the controller is answered, and a silent connection is closed.
TEST(CamsimWeb, SilentAndSurplusClientsAreDroppedWhileTheControllerIsServed) {
    WebCamsim cs({"--listen", "tcp:0"});
    const auto port = camsimtest::listeningPort(cs.camsim.line);
    ASSERT_TRUE(port && cs.webPort) << cs.camsim.process.output();
    const auto web = static_cast<unsigned>(cs.webPort);
    // Eight event streams hold every place streams may take; a ninth is
    // refused and closed, and requests still find a worker.
    std::vector<std::unique_ptr<Fd>> streams;
    const std::string streamRequest = httpGet("/events", cs.webPort);
    for (int i = 0; i < 8; ++i) {
        streams.push_back(std::make_unique<Fd>(camsimtest::connectTcp(web)));
        ASSERT_TRUE(camsimtest::writeAll(streams.back()->get(), Bytes(streamRequest.begin(), streamRequest.end())));
        // Waiting for the start of each answer makes sure the stream has its place before the next
        // one asks, so the ninth is surely the one too many. Sixteen bytes are enough to hold
        // HTTP/1.1 200, and rfind with position 0 looks for it at the very start.
        const Bytes head = camsimtest::readBytes(streams.back()->get(), 16, waitMs);
        ASSERT_EQ(std::string(head.begin(), head.end()).rfind("HTTP/1.1 200", 0), 0u) << "stream " << i;
    }
    Fd surplus(camsimtest::connectTcp(web));
    ASSERT_TRUE(camsimtest::writeAll(surplus.get(), Bytes(streamRequest.begin(), streamRequest.end())));
    const Bytes refused = camsimtest::readBytes(surplus.get(), 4096, waitMs);
    const std::string text(refused.begin(), refused.end());
    EXPECT_NE(text.find("HTTP/1.1 503"), std::string::npos) << text;
    EXPECT_NE(text.find("{\"error\":\"too many pages follow this server: at most 8 event streams at once; close one "
                        "of them\""),
              std::string::npos)
        << text;
    // The refusal must also end the connection, or surplus clients could keep holding descriptors.
    EXPECT_TRUE(camsimtest::closedByPeer(surplus.get(), waitMs));
    Fd page(camsimtest::connectTcp(web));
    const std::string request = httpGet("/state", cs.webPort);
    ASSERT_TRUE(camsimtest::writeAll(page.get(), Bytes(request.begin(), request.end())));
    const Bytes state = camsimtest::readBytes(page.get(), 16, waitMs);
    EXPECT_EQ(std::string(state.begin(), state.end()).rfind("HTTP/1.1 200", 0), 0u);

    // The controller is answered all the while.
    Fd controller(camsimtest::connectTcp(*port));
    ASSERT_TRUE(camsimtest::writeAll(controller.get(), zoomInquiry));
    EXPECT_EQ(camsimtest::readMessages(controller.get(), 1, waitMs), (std::vector<std::string>{"90 50 00 00 00 00 FF"}));

    // With the streams gone, a connection that sends nothing is closed
    // after camsim's 5 s.
    streams.clear();
    Fd idle(camsimtest::connectTcp(web));
    ASSERT_TRUE(idle.ok());
    // The bound of 15 s is three times camsim's 5 s, which leaves room for a slow machine.
    EXPECT_TRUE(camsimtest::closedByPeer(idle.get(), 15000));
    EXPECT_EQ(cs.camsim.process.stop(SIGTERM, waitMs), 0);
}

// A hundred clients that send half a request head and then a byte now and
// then, and three hundred that send nothing, take no worker: the page's
// client is still answered, and so is the controller.
TEST(CamsimWeb, ThePageIsAnsweredWhileSlowAndSilentClientsHoldConnections) {
    WebCamsim cs({"--listen", "tcp:0"});
    const auto port = camsimtest::listeningPort(cs.camsim.line);
    ASSERT_TRUE(port && cs.webPort) << cs.camsim.process.output();
    const auto web = static_cast<unsigned>(cs.webPort);
    // The text stops inside the value of X-Slow, with no line end after it. Each byte sent later
    // only makes that value longer, so the head is never complete.
    const std::string partial = "GET /state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(cs.webPort) + "\r\nX-Slow: ";
    std::vector<std::unique_ptr<Fd>> trickling;
    std::vector<std::unique_ptr<Fd>> silent;
    // The connections stay in the vectors until the test ends; dropping an Fd would close it and
    // take the load away.
    for (int i = 0; i < 100; ++i) {
        trickling.push_back(std::make_unique<Fd>(camsimtest::connectTcp(web)));
        ASSERT_TRUE(camsimtest::writeAll(trickling.back()->get(), Bytes(partial.begin(), partial.end())));
    }
    for (int i = 0; i < 300; ++i) {
        silent.push_back(std::make_unique<Fd>(camsimtest::connectTcp(web)));
    }
    for (int round = 0; round < 3; ++round) {
        // MSG_NOSIGNAL is needed because sending on a connection the server has closed would
        // otherwise raise SIGPIPE and end the test process. The result is ignored for the same
        // reason.
        for (const auto &t : trickling) {
            (void)::send(t->get(), "a", 1, MSG_NOSIGNAL); // some were closed to make room
        }
        // A new client each round means a new connection, so the server has to accept and answer
        // it while the others are still held.
        httplib::Client client("127.0.0.1", cs.webPort);
        const web::JsonValue state = getJson(client, "/state");
        EXPECT_NE(state.find("cameras"), nullptr) << "round " << round;
    }
    Fd controller(camsimtest::connectTcp(*port));
    ASSERT_TRUE(camsimtest::writeAll(controller.get(), zoomInquiry));
    EXPECT_EQ(camsimtest::readMessages(controller.get(), 1, waitMs), (std::vector<std::string>{"90 50 00 00 00 00 FF"}));
    EXPECT_EQ(cs.camsim.process.stop(SIGTERM, waitMs), 0);
}

// Follows /events while a controller moves the camera over UDP, and expects the message, its reply
// and the new position all to come through the one stream.
TEST(CamsimWeb, TheEventStreamCarriesCamsimsRecordsAndTheState) {
    WebCamsim cs({"--listen", "udp:127.0.0.1:0"});
    const auto port = camsimtest::listeningPort(cs.camsim.line);
    ASSERT_TRUE(port && cs.webPort) << cs.camsim.process.output();
    std::string stream;
    bool sawMessage = false;
    bool sawMoved = false;
    std::thread reader([&] {
        httplib::Client client("127.0.0.1", cs.webPort);
        // If nothing arrives for 10 s the request gives up, so a stream that falls silent fails
        // the checks below instead of hanging the test.
        client.set_read_timeout(10, 0);
        // A record may be cut across two chunks, so the search runs over all the text so far and
        // not just the new piece. Returning false, once both the message and the pan of 10.00 have
        // been seen, ends the request.
        client.Get("/events", [&](const char *data, std::size_t n) {
            stream.append(data, n);
            sawMessage = stream.find("\"event\":\"message\"") != std::string::npos;
            sawMoved = stream.find("\"pan_degrees\":10.00") != std::string::npos;
            return !(sawMessage && sawMoved);
        });
    });
    Fd udp(camsimtest::udpSocket());
    // Once the stream has its first state, the controller moves the camera.
    for (int i = 0; i < 500 && stream.find("\"event\":\"state\"") == std::string::npos; ++i) {
        ::usleep(10 * 1000);
    }
    ASSERT_TRUE(camsimtest::sendDatagram(udp.get(), *port, absoluteTen));
    reader.join();
    EXPECT_TRUE(sawMessage && sawMoved) << stream;
    // UDP has no connection to name, so the controller is known by the address and port its
    // datagrams come from.
    const std::string from = "\"controller\":\"udp 127.0.0.1:" + std::to_string(camsimtest::localPort(udp.get())) + "\"";
    EXPECT_NE(stream.find(from), std::string::npos) << stream;
    EXPECT_NE(stream.find("data: {\"event\":\"reply\""), std::string::npos) << stream;
    EXPECT_EQ(cs.camsim.process.stop(SIGTERM, waitMs), 0);
}

// Two failures at start with different exit codes: 1 when the port can't be had, 2 when the
// command line itself is wrong.
TEST(CamsimWeb, AWebPortInUseAndAMalformedAddressAreClearErrors) {
    WebCamsim first({"--listen", "tcp:0"});
    ASSERT_NE(first.webPort, 0);
    // The first camsim keeps running to the end of the test, so its port is sure to be taken when
    // the second one asks for it.
    const std::string taken = std::to_string(first.webPort);
    const auto inUse = testsupport::runChild({CAMSIM_PATH, "--listen", "tcp:0", "--web", taken});
    EXPECT_EQ(inUse.exitCode, 1);
    EXPECT_NE(inUse.err.find("camsim: cannot listen on 127.0.0.1:" + taken + ": Address already in use"),
              std::string::npos)
        << inUse.err;
    // The VISCA side had a free port of its own, yet it must not be announced either: a script
    // waiting for that line would take camsim to be running.
    EXPECT_EQ(inUse.out.find("listening on"), std::string::npos) << "nothing served: " << inUse.out;

    const auto malformed = testsupport::runChild({CAMSIM_PATH, "--web", "camera"});
    EXPECT_EQ(malformed.exitCode, 2);
    EXPECT_NE(malformed.err.find("invalid argument 'camera' for '--web': expected [HOST:]PORT, with a port"),
              std::string::npos)
        << malformed.err;
    EXPECT_EQ(first.camsim.process.stop(SIGTERM, waitMs), 0);
}

} // namespace
