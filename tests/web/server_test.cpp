// The server on loopback: JSON routes, embedded files, the event stream,
// and every refusal with its status and JSON body. cpp-httplib's client
// speaks for a good client, raw sockets for what a client should not do.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <span>
#include <string>
#include <thread>

#include <httplib.h>

#include "web/loop_queue.h"
#include "web/server.h"

// Starts a real server on a port the system picks and asks it through httplib's client, or through
// rawExchange, which writes exact bytes and reads until the server closes or a deadline passes.
// The fixture's routes and its counter moves show whether a request took effect, so refusals are
// checked with moves unchanged. Limits go to the server's constructor, so a test that needs its
// own passes them to start(). Tests that publish to a stream first wait for streamClients(),
// because a plain record reaches only the clients already connected.
std::span<const web::EmbeddedFile> test_web_files();

namespace {

using namespace std::chrono_literals;

// A connection of our own: connect, send what is given, read until the
// server closes or waitMs passes. The text read, and whether it closed.
struct Raw {
    std::string text;
    // True after an orderly close and after a receive error such as a reset. It stays false when
    // the time ran out, which is how a test tells a kept connection from a dropped one.
    bool closed = false;
};

// Returns a connected socket that the caller must close, or -1 when the connection fails. Port and
// address are put in network byte order, as the socket calls expect them.
int connectTo(std::uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Reads s until the server closes it or waitMs passes.
Raw readAll(int s, int waitMs) {
    Raw out;
    // The end is fixed once, before the loop, so bytes that keep arriving cannot prolong the wait:
    // each poll gets only the time still left.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than 1 ms left counts as none. Leaving here also keeps
        // a negative timeout from poll, which would take it as waiting without end.
        if (left.count() <= 0) {
            break;
        }
        pollfd p{s, POLLIN, 0};
        // Zero is a timeout and a negative result an error. Both keep the text read so far and
        // leave closed false.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[4096];
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) {
            out.closed = true;
            break;
        }
        out.text.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// An empty request sends nothing, which makes a silent client. When no connection is made the
// result is empty with closed false, so a test that expects a close fails instead of passing by
// accident.
Raw rawExchange(std::uint16_t port, const std::string &request, int waitMs) {
    const int s = connectTo(port);
    if (s < 0) {
        return {};
    }
    // MSG_NOSIGNAL matters when the server has already closed: without it the write could raise
    // SIGPIPE and end the whole test program.
    if (!request.empty()) {
        (void)::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    }
    Raw out = readAll(s, waitMs);
    ::close(s);
    return out;
}

// The search goes on one character after the last match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t count(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The server and the client exist only once start() has run, so a test calls it first, after
// setting up any limits of its own.
class WebServer : public testing::Test {
protected:
    // Routes, files and the stream are registered before the server starts. Port 0 lets the system
    // choose a free port, so tests running side by side do not collide, and the client is made
    // last because it needs the port chosen.
    void start(web::Limits limits = {}) {
        server = std::make_unique<web::Server>(limits);
        server->route("GET", "/state", [](const web::Request &) { return web::ok("{\"pan\":1.5}"); });
        server->route(
            "POST", "/move",
            [this](const web::Request &r) {
                std::int64_t pan = 0;
                std::string why;
                // intMember gives either the number in pan or the reason in why. The early return
                // keeps moves a count of accepted values: 9000 is answered with 400 and moves
                // stays as it was, -3000 is counted and echoed.
                if (!web::intMember(r.json, "pan", -8000, 8000, pan, why)) {
                    return web::badRequest(why);
                }
                moves += 1;
                return web::ok("{\"pan\":" + std::to_string(pan) + "}");
            },
            web::Body::json);
        server->files(test_web_files());
        server->eventStream("/events");
        std::string error;
        ASSERT_TRUE(server->start("127.0.0.1", 0, error)) << error;
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    }

    std::unique_ptr<web::Server> server;
    std::unique_ptr<httplib::Client> client;
    // Atomic because the handler adds to it on a thread of the server while the test reads it on
    // its own.
    std::atomic<int> moves = 0;
};

TEST_F(WebServer, ReportsTheUrlWithThePortTheSystemChose) {
    start();
    EXPECT_NE(server->port(), 0);
    EXPECT_EQ(server->url(), "http://127.0.0.1:" + std::to_string(server->port()) + "/");
}

TEST_F(WebServer, AnswersRoutesWithJsonAndServesTheEmbeddedFiles) {
    start();
    auto state = client->Get("/state");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
    EXPECT_EQ(state->body, "{\"pan\":1.5}");
    EXPECT_EQ(state->get_header_value("Content-Type"), "application/json");

    auto move = client->Post("/move", "{\"pan\": -3000}", "application/json");
    ASSERT_TRUE(move);
    EXPECT_EQ(move->status, 200);
    EXPECT_EQ(move->body, "{\"pan\":-3000}");

    for (const char *path : {"/", "/index.html"}) {
        auto page = client->Get(path);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(page->body.find("<title>test page</title>"), std::string::npos);
    }
    auto script = client->Get("/app.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    // C3 A9 is é in UTF-8. Comparing the whole body shows that bytes outside ASCII and the length
    // come through unchanged.
    EXPECT_EQ(script->body, "// \xC3\xA9 a script of the test page\nconsole.log(\"ready\");\n");
}

// One row of the table: the request to send and the answer expected. A GET uses neither
// contentType nor body.
struct Refused {
    const char *what;
    const char *method;
    const char *path;
    const char *contentType;
    std::string body;
    int status;
    const char *error; // a part of the JSON's "error"
};

class Refusals : public WebServer, public testing::WithParamInterface<Refused> {};

TEST_P(Refusals, GetTheirStatusAndAJsonBodyAndReachNoHandler) {
    web::Limits limits;
    // Small enough for one row to pass it: the padded body has 19 bytes before the padding, 100 of
    // padding and 2 after, 121 in all. The other bodies are far below 64, so they are refused for
    // their own reasons.
    limits.maxBodyBytes = 64;
    start(limits);
    const Refused &r = GetParam();
    // Every method but GET is sent as a POST, so a row with another method would need a branch
    // here.
    httplib::Result res = std::string(r.method) == "GET"
                              ? client->Get(r.path)
                              : client->Post(r.path, r.body, r.contentType);
    ASSERT_TRUE(res) << r.what;
    EXPECT_EQ(res->status, r.status) << r.what;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json") << r.what;
    // The text looked for includes the opening of the "error" member, so a row's error must be the
    // beginning of the message, not a piece from its middle.
    EXPECT_NE(res->body.find(std::string("\"error\":\"") + r.error), std::string::npos) << r.what << ": " << res->body;
    EXPECT_NE(res->body.find("\"status\":" + std::to_string(r.status)), std::string::npos) << res->body;
    // The missing member and the value out of range are found inside the handler. They pass here
    // because it returns before it counts.
    EXPECT_EQ(moves, 0) << r.what;
    // The connection, or a new one, still serves.
    auto state = client->Get("/state");
    ASSERT_TRUE(state) << r.what;
    EXPECT_EQ(state->status, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    testing::Values(
        Refused{"malformed JSON", "POST", "/move", "application/json", "{\"pan\": ", 400, "the body is not JSON"},
        Refused{"a value out of range", "POST", "/move", "application/json", "{\"pan\": 9000}", 400,
                "'pan' must be a whole number from -8000 to 8000"},
        Refused{"a member missing", "POST", "/move", "application/json", "{}", 400, "'pan' must be"},
        Refused{"an unknown path", "GET", "/nothing", "", "", 404, "no such path: /nothing"},
        Refused{"an unknown path with a body", "POST", "/nothing", "application/json", "{}", 404, "no such path"},
        Refused{"a body over the limit", "POST", "/move", "application/json",
                "{\"pan\": 1, \"pad\": \"" + std::string(100, 'x') + "\"}", 413,
                "request body too large: at most 64 bytes"},
        Refused{"GET where only POST goes", "GET", "/move", "", "", 405, "GET is not allowed on /move"},
        Refused{"POST where only GET goes", "POST", "/state", "application/json", "{}", 405, "POST is not allowed"},
        Refused{"a body that is not declared JSON", "POST", "/move", "text/plain", "{\"pan\": 1}", 415,
                "a request body must be JSON"}),
    [](const testing::TestParamInfo<Refused> &p) {
        // GoogleTest takes only letters, digits and underscores in the name of a parameterized
        // test, and names must differ. "a value out of range" becomes "a_value_out_of_range", so
        // two rows must not differ in punctuation alone.
        std::string name;
        for (const char c : std::string(p.param.what)) {
            // The cast is needed because isalnum is undefined for negative values, which a plain
            // char can hold.
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST_F(WebServer, RefusesAPostFromAnotherOriginAndAForeignHostName) {
    start();
    httplib::Headers other{{"Origin", "http://example.com"}};
    auto post = client->Post("/move", other, "{\"pan\": 1}", "application/json");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 403);
    EXPECT_NE(post->body.find("a request from another origin: http://example.com"), std::string::npos);

    const std::string port = std::to_string(server->port());
    // The server's own origin, port included, is what a page served by it sends with its POST, so
    // this one must pass.
    httplib::Headers same{{"Origin", "http://127.0.0.1:" + port}};
    auto allowed = client->Post("/move", same, "{\"pan\": 1}", "application/json");
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->status, 200);
    // Exactly one: the allowed post was counted and the refused one before it was not.
    EXPECT_EQ(moves, 1);

    // A page of another site that reaches loopback through a name of its own.
    const Raw rebound = rawExchange(server->port(), "GET /state HTTP/1.1\r\nHost: evil.example:" + port + "\r\n\r\n", 2000);
    EXPECT_NE(rebound.text.find("HTTP/1.1 403"), std::string::npos) << rebound.text;
    EXPECT_NE(rebound.text.find("the Host header does not name this server"), std::string::npos);
    EXPECT_TRUE(rebound.closed) << "a refused connection is closed";
    // An accepted connection stays open, so this read lasts its full time; hence 300 ms here
    // against 2000 ms above, where the server's close ends the read early.
    const Raw named = rawExchange(server->port(), "GET /state HTTP/1.1\r\nHost: localhost:" + port + "\r\n\r\n", 300);
    EXPECT_NE(named.text.find("HTTP/1.1 200"), std::string::npos) << named.text;
}

TEST_F(WebServer, ReadsBodiesByTheirHeadersFirst) {
    web::Limits limits;
    limits.maxBodyBytes = 64;
    start(limits);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n";
    struct RawCase {
        std::string request;
        const char *status;
        const char *error;
    };
    // Each row can be refused from its head alone. The third declares a huge length and sends no
    // body, so a server that waited for the body would not answer in time. Chunk sizes are
    // hexadecimal: 64 is 100 bytes, made of 8 characters, 91 spaces and the closing brace, and a
    // is the 10 bytes of {"pan": 1}.
    const RawCase table[] = {
        {"GET /state HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\n{}", "HTTP/1.1 400",
         "GET takes no request body"},
        {"POST /move HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: 1x\r\n\r\n{}",
         "HTTP/1.1 400", "a Content-Length that is no number: 1x"},
        {"POST /move HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: 99999999999999\r\n\r\n",
         "HTTP/1.1 413", "request body too large"},
        // Chunked, whose length would show only as it is read: refused
        // before any of it, small or not.
        {"POST /move HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
             "64\r\n{\"pan\":1" + std::string(91, ' ') + "}\r\n0\r\n\r\n",
         "HTTP/1.1 411", "a request body needs a Content-Length"},
        {"POST /move HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
             "a\r\n{\"pan\": 1}\r\n0\r\n\r\n",
         "HTTP/1.1 411", "a request body needs a Content-Length"},
    };
    for (const RawCase &c : table) {
        const Raw got = rawExchange(server->port(), c.request, 3000);
        // rfind with position 0 can match only at the very start, so this asks whether the answer
        // begins with the status line.
        EXPECT_EQ(got.text.rfind(c.status, 0), 0u) << c.request << "\n" << got.text;
        EXPECT_NE(got.text.find("Content-Type: application/json"), std::string::npos) << got.text;
        EXPECT_NE(got.text.find(c.error), std::string::npos) << got.text;
        // Body bytes left unread on a kept connection would be taken for the start of the next
        // request, so a refusal at this stage has to end the connection.
        EXPECT_TRUE(got.closed) << c.request;
    }
    EXPECT_EQ(moves, 0);
}

// Requests a server and a proxy or a handler could read two ways, and a
// head too long: each refused with 400 (a media type that only begins like
// JSON's, 415) and its connection closed, a well-formed one still served.
TEST_F(WebServer, RefusesRequestsThatReadTwoWaysAndClosesTheirConnection) {
    start();
    const std::string port = std::to_string(server->port());
    const std::string host = "Host: 127.0.0.1:" + port + "\r\n";
    const std::string json = "Content-Type: application/json\r\n";
    struct RawCase {
        const char *what;
        std::string request;
        const char *status;
        std::string error;
    };
    // Apart from the rows about lengths, the declared lengths fit their bodies, so that the fault
    // named is the only one: {"pan":1,"pan":200} is 19 bytes. The message about the doubled member
    // is itself inside a JSON string, which is why its quotes are expected with backslashes. The
    // padded header alone, at 20000 bytes, exceeds the 8192 allowed for a head.
    const RawCase table[] = {
        {"two Content-Lengths", "POST /move HTTP/1.1\r\n" + host + json + "Content-Length: 2\r\nContent-Length: 200\r\n\r\n{}",
         "HTTP/1.1 400", "a request with two Content-Length headers"},
        {"a good Host, then a bad one", "GET /state HTTP/1.1\r\n" + host + "Host: evil.example:" + port + "\r\n\r\n",
         "HTTP/1.1 400", "a request with two Host headers"},
        {"two Content-Types", "POST /move HTTP/1.1\r\n" + host + json + "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}",
         "HTTP/1.1 400", "a request with two Content-Type headers"},
        {"a media type that begins like JSON's",
         "POST /move HTTP/1.1\r\n" + host + "Content-Type: application/jsonX\r\nContent-Length: 10\r\n\r\n{\"pan\": 1}",
         "HTTP/1.1 415", "a request body must be JSON"},
        {"a member named twice",
         "POST /move HTTP/1.1\r\n" + host + json + "Content-Length: 19\r\n\r\n{\"pan\":1,\"pan\":200}",
         "HTTP/1.1 400", "the body is not JSON: the member \\\"pan\\\" given twice"},
        {"a parameter named twice", "GET /state?x=1&x=2 HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 400",
         "the query names 'x' twice"},
        {"a 20 KB header", "GET /state HTTP/1.1\r\n" + host + "X-Pad: " + std::string(20000, 'a') + "\r\n\r\n",
         "HTTP/1.1 400", "request head too large: at most 8192 bytes"},
    };
    for (const RawCase &c : table) {
        const Raw got = rawExchange(server->port(), c.request, 3000);
        EXPECT_EQ(got.text.rfind(c.status, 0), 0u) << c.what << "\n" << got.text;
        EXPECT_NE(got.text.find(c.error), std::string::npos) << c.what << "\n" << got.text;
        // The close also settles what follows the head: where two readings of a request disagree,
        // so do they on where the next one begins.
        EXPECT_TRUE(got.closed) << c.what;
    }
    EXPECT_EQ(moves, 0);
    // The media type read without its parameters and in any case.
    const Raw fine = rawExchange(server->port(),
                                 "POST /move HTTP/1.1\r\n" + host +
                                     "Content-Type: Application/JSON; charset=utf-8\r\nContent-Length: 10\r\n\r\n{\"pan\": 1}",
                                 300);
    EXPECT_EQ(fine.text.rfind("HTTP/1.1 200", 0), 0u) << fine.text;
    EXPECT_FALSE(fine.closed) << "kept open for the next request";
    // The table left the count at zero, so this one move comes from the well-formed request.
    EXPECT_EQ(moves, 1);
}

// A connection serves request after request, two sent at once in order,
// and a body that comes after its head, or after "100 Continue".
TEST_F(WebServer, KeepsAConnectionForRequestAfterRequest) {
    start();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n";
    const int s = connectTo(server->port());
    ASSERT_GE(s, 0);
    // Both heads go out in one write, so the server may read them together and must keep what
    // follows the first for its next turn.
    const std::string two = "GET /state HTTP/1.1\r\n" + host + "\r\nGET /app.js HTTP/1.1\r\n" + host + "\r\n";
    // The whole length is required: a partial write would cut the second request, and the missing
    // answer would look like the server's doing.
    ASSERT_EQ(::send(s, two.data(), two.size(), MSG_NOSIGNAL), static_cast<ssize_t>(two.size()));
    Raw got = readAll(s, 300);
    EXPECT_EQ(count(got.text, "HTTP/1.1 200"), 2u) << got.text;
    // HTTP/1.1 answers carry nothing that says which request they belong to, so their order is all
    // a client has to match them by.
    EXPECT_LT(got.text.find("{\"pan\":1.5}"), got.text.find("a script of the test page")) << got.text;
    EXPECT_FALSE(got.closed);

    const std::string head = "POST /move HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: 10\r\n\r\n";
    ASSERT_GT(::send(s, head.data(), head.size(), MSG_NOSIGNAL), 0);
    // The pause lets the head arrive alone, so the server has to wait for the body instead of
    // finding it in the same read.
    std::this_thread::sleep_for(100ms);
    ASSERT_GT(::send(s, "{\"pan\": 7}", 10, MSG_NOSIGNAL), 0);
    // got is replaced at each step, so the checks after it see only the latest answer.
    got = readAll(s, 300);
    EXPECT_EQ(got.text.rfind("HTTP/1.1 200", 0), 0u) << got.text;
    EXPECT_NE(got.text.find("{\"pan\":7}"), std::string::npos) << got.text;

    const std::string expecting = "POST /move HTTP/1.1\r\n" + host +
                                  "Content-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n";
    ASSERT_GT(::send(s, expecting.data(), expecting.size(), MSG_NOSIGNAL), 0);
    // The body is held back until the interim answer has been read, as a client that sends Expect
    // does. A server that waited silently for the body would leave this read empty.
    got = readAll(s, 300);
    EXPECT_EQ(got.text.rfind("HTTP/1.1 100 Continue", 0), 0u) << got.text;
    ASSERT_GT(::send(s, "{\"pan\": 8}", 10, MSG_NOSIGNAL), 0);
    got = readAll(s, 300);
    EXPECT_NE(got.text.find("{\"pan\":8}"), std::string::npos) << got.text;
    // Only the two posts on this connection count; the two GETs leave moves alone.
    EXPECT_EQ(moves, 2);
    ::close(s);
}

// A client that sends its head a byte at a time, each well within the
// idle time, is cut when the request's own time is up.
TEST_F(WebServer, CutsATrickledRequestWhenItsTimeIsUp) {
    web::Limits limits;
    // With a five-digit port the request below is 256 bytes. At 50 ms a byte it would take over 12
    // s, while 400 ms allows about eight bytes, so the cut must come long before the head is
    // complete.
    limits.requestTimeout = 400ms;
    start(limits);
    const std::string request = "GET /state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) + "\r\n" +
                                "X-Slow: " + std::string(200, 'a') + "\r\n\r\n";
    const int s = connectTo(server->port());
    ASSERT_GE(s, 0);
    const auto began = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    Raw got;
    while (sent < request.size() && !got.closed) {
        (void)::send(s, request.data() + sent, 1, MSG_NOSIGNAL);
        ++sent;
        // This wait is both the pause between two bytes and the check for an answer. The loop ends
        // in the round that sees the connection closed.
        got = readAll(s, 50);
    }
    const auto took = std::chrono::steady_clock::now() - began;
    // If every byte was sent, the server never cut the request, and the checks below would prove
    // nothing about its time limit.
    EXPECT_LT(sent, request.size()) << "the whole head went in";
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(got.text.rfind("HTTP/1.1 408", 0), 0u) << got.text;
    EXPECT_NE(got.text.find("the request did not arrive in time"), std::string::npos) << got.text;
    EXPECT_LT(took, 3s);
    ::close(s);
}

// Trickling and silent clients wait where no worker is held: with two
// workers and dozens of them, a good client is served; beyond maxWaiting,
// the connections that waited longest make room.
TEST_F(WebServer, SlowAndSilentClientsHoldNoWorker) {
    web::Limits limits;
    limits.maxClients = 2;
    limits.maxWaiting = 64;
    start(limits);
    // It stops inside a header's value, without the blank line that ends a head, so the server can
    // never take it for a complete request.
    const std::string partial = "GET /state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) + "\r\nX-Slow: a";
    std::vector<int> held;
    for (int i = 0; i < 30; ++i) {
        held.push_back(connectTo(server->port()));
        (void)::send(held.back(), partial.data(), partial.size(), MSG_NOSIGNAL);
    }
    // With the 30 above this makes 90 connections against 64 allowed to wait, so at least 26 must
    // go, and the oldest, held.front(), is among them.
    for (int i = 0; i < 60; ++i) {
        held.push_back(connectTo(server->port()));
    }
    for (int i = 0; i < 3; ++i) {
        // A new client each round makes a new connection, which has to get in while the held ones
        // still crowd the waiting places.
        httplib::Client good("127.0.0.1", server->port());
        auto state = good.Get("/state");
        ASSERT_TRUE(state) << i;
        EXPECT_EQ(state->status, 200);
        auto move = good.Post("/move", "{\"pan\": 5}", "application/json");
        ASSERT_TRUE(move) << i;
        EXPECT_EQ(move->status, 200);
    }
    // The first, oldest, were closed without an answer to make room.
    const Raw first = readAll(held.front(), 1000);
    EXPECT_TRUE(first.closed);
    // Empty text tells making room from a refusal, which would have sent a status and a JSON body
    // before the close.
    EXPECT_EQ(first.text, "");
    for (const int s : held) {
        ::close(s);
    }
}

// Records published before the server stops all reach the stream, which
// then ends.
TEST_F(WebServer, AStreamGetsEveryRecordPublishedBeforeTheStop) {
    start();
    const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) + "\r\n\r\n";
    Raw got;
    std::thread reader([&] { got = rawExchange(server->port(), request, 5000); });
    // The stream must be registered before the first publish, or the early records would go to
    // nobody and the count of 300 would fall short.
    while (server->streamClients() < 1) {
        std::this_thread::sleep_for(5ms);
    }
    // Nothing pauses between the records and the stop, so some may still be unsent when stop() is
    // called. It has to let the stream drain before closing it, or the count and the final record
    // would be missing.
    for (int i = 0; i < 300; ++i) {
        server->publish("{\"event\":\"n\",\"n\":" + std::to_string(i) + "}");
    }
    server->publish("{\"event\":\"end\"}");
    server->stop();
    reader.join();
    EXPECT_TRUE(got.closed);
    // The quotes around n belong to the pattern, so the closing record, whose event is "end", is
    // not counted.
    EXPECT_EQ(count(got.text, "data: {\"event\":\"n\""), 300u);
    EXPECT_NE(got.text.find("data: {\"event\":\"end\"}"), std::string::npos);
}

TEST_F(WebServer, DropsAClientThatSendsNothing) {
    web::Limits limits;
    limits.idleTimeout = 300ms;
    start(limits);
    const auto before = std::chrono::steady_clock::now();
    const Raw silent = rawExchange(server->port(), "", 10000);
    EXPECT_TRUE(silent.closed);
    // The read itself would wait 10 s, so less than 5 s shows that the server ended the connection
    // and not the test's own deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    // A request begun and never finished goes the same way.
    const Raw half = rawExchange(server->port(), "GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\n", 10000);
    EXPECT_TRUE(half.closed);
    EXPECT_EQ(half.text.find("200"), std::string::npos) << half.text;
}

TEST_F(WebServer, RefusesConnectionsOverTheLimitWith503) {
    web::Limits limits;
    limits.maxClients = 2;
    start(limits);
    // Two event streams hold both places.
    httplib::Client a("127.0.0.1", server->port());
    httplib::Client b("127.0.0.1", server->port());
    std::atomic<bool> stopStreams = false;
    std::atomic<int> streaming = 0;
    const auto stream = [&](httplib::Client &c) {
        c.Get("/events", [&](const char *, std::size_t) {
            static thread_local bool counted = false;
            if (!counted) {
                counted = true;
                ++streaming;
            }
            // Returning false makes the client drop the stream. The flag is looked at only when
            // data arrives, so setting it alone does not end a quiet stream.
            return !stopStreams.load();
        });
    };
    std::thread ta(stream, std::ref(a));
    std::thread tb(stream, std::ref(b));
    // Both places must really be taken before the third client asks, or it would be served instead
    // of refused.
    while (server->streamClients() < 2) {
        std::this_thread::sleep_for(5ms);
    }
    // A client that sends half a head does not hold up the refusal.
    const int half = connectTo(server->port());
    const std::string partial = "GET /state HTTP/1.1\r\nHost: 127.0.0.1";
    (void)::send(half, partial.data(), partial.size(), MSG_NOSIGNAL);
    // Neither stream ends until the test says so, so this answer must come while both places are
    // held and while the half-sent head is still pending.
    auto third = client->Get("/state");
    ::close(half);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 503);
    EXPECT_NE(third->body.find("\"error\":\"too many clients: at most 2 requests at once\""), std::string::npos)
        << third->body;
    // The flag is set before the record is published: the record makes the callbacks run, and they
    // must find the flag already true.
    stopStreams = true;
    server->publish("{\"wake\":1}");
    ta.join();
    tb.join();
    // Their places free again.
    for (int i = 0; i < 200 && server->streamClients() > 0; ++i) {
        // At most 200 rounds of 10 ms, about 2 s, so a place that is never freed fails the test
        // below instead of hanging it.
        std::this_thread::sleep_for(10ms);
    }
    httplib::Client fresh("127.0.0.1", server->port());
    auto later = fresh.Get("/state");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->status, 200);
}

// Event streams hold a worker each for as long as they are open: past
// their own limit one more is refused, so that requests always find one.
TEST_F(WebServer, RefusesAnEventStreamPastItsLimitAndStillServesRequests) {
    web::Limits limits;
    // Four places with at most two for streams leave two for ordinary requests, so the third
    // stream is refused by its own limit and not by that of clients.
    limits.maxClients = 4;
    limits.maxStreams = 2;
    start(limits);
    httplib::Client a("127.0.0.1", server->port());
    httplib::Client b("127.0.0.1", server->port());
    // A flag for each stream lets the first end while the second goes on holding its place.
    std::atomic<bool> stopA = false;
    std::atomic<bool> stopB = false;
    std::thread ta([&] { a.Get("/events", [&](const char *, std::size_t) { return !stopA.load(); }); });
    std::thread tb([&] { b.Get("/events", [&](const char *, std::size_t) { return !stopB.load(); }); });
    while (server->streamClients() < 2) {
        std::this_thread::sleep_for(5ms);
    }
    const Raw third = rawExchange(
        server->port(), "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) + "\r\n\r\n",
        5000);
    EXPECT_NE(third.text.find("HTTP/1.1 503"), std::string::npos) << third.text;
    EXPECT_NE(third.text.find("\"error\":\"too many pages follow this server: at most 2 event streams at once; "
                              "close one of them\""),
              std::string::npos)
        << third.text;
    EXPECT_TRUE(third.closed);
    // The refused stream must not be counted, or it would keep a place that nobody uses.
    EXPECT_EQ(server->streamClients(), 2u);
    for (int i = 0; i < 3; ++i) {
        auto r = client->Get("/state");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
    // A place freed is taken again.
    stopA = true;
    // The record reaches both streams, but only the first finds its flag set; the second reads
    // stopB, still false, and stays.
    server->publish("{\"wake\":1}");
    ta.join();
    for (int i = 0; i < 200 && server->streamClients() > 1; ++i) {
        // The client has gone once its thread is joined, but the server may notice only later, so
        // its count is polled for up to about 2 s.
        std::this_thread::sleep_for(10ms);
    }
    httplib::Client c("127.0.0.1", server->port());
    std::atomic<bool> got = false;
    std::thread tc([&] {
        c.Get("/events", [&](const char *, std::size_t) {
            got = true;
            return false;
        });
    });
    tc.join();
    EXPECT_TRUE(got.load());
    stopB = true;
    server->publish("{\"wake\":2}");
    tb.join();
}

TEST_F(WebServer, StreamsTheKeptSnapshotFirstThenEachRecordInOrder) {
    start();
    // The snapshot is kept for clients still to come, so the reader below gets it first although
    // it was published before the reader connected.
    server->publishSnapshot("{\"event\":\"state\",\"n\":0}");
    server->publish("{\"event\":\"lost\"}"); // before the client came: not kept
    std::string got;
    std::thread reader([&] {
        httplib::Client c("127.0.0.1", server->port());
        c.Get("/events", [&](const char *data, std::size_t n) {
            got.append(data, n);
            // Searches all the text so far and not only the new piece, since a record may be split
            // over two callbacks. It stops at the last record expected.
            return got.find("\"n\":2") == std::string::npos;
        });
    });
    while (server->streamClients() < 1) {
        std::this_thread::sleep_for(5ms);
    }
    server->publish("{\"event\":\"message\",\"n\":1}");
    // A snapshot also goes to the clients already connected, in its place among the plain records.
    server->publishSnapshot("{\"event\":\"state\",\"n\":2}");
    reader.join();
    // The exact comparison proves order and absence at once: the "lost" record appears nowhere.
    // Each record is a data line followed by the blank line that ends an event.
    EXPECT_EQ(got, "data: {\"event\":\"state\",\"n\":0}\n\n"
                   "data: {\"event\":\"message\",\"n\":1}\n\n"
                   "data: {\"event\":\"state\",\"n\":2}\n\n");
}

TEST_F(WebServer, SendsAHeartbeatOnAQuietStream) {
    web::Limits limits;
    limits.heartbeat = 50ms;
    start(limits);
    std::string got;
    httplib::Client c("127.0.0.1", server->port());
    c.Get("/events", [&](const char *data, std::size_t n) {
        got.append(data, n);
        // Goes on until three bytes are in, because the heartbeat may arrive in pieces.
        return got.size() < 3;
    });
    // In the event stream format a line that begins with a colon is a comment, so a page sees no
    // event while the connection still carries traffic.
    EXPECT_EQ(got.substr(0, 3), ":\n\n");
}

TEST_F(WebServer, StopsWithAStreamAndAnIdleConnectionOpen) {
    start();
    std::thread reader([&] {
        httplib::Client c("127.0.0.1", server->port());
        // This callback never ends the stream, so the reader returns only when the server does. If
        // stop() left streams open, the join below would hang.
        c.Get("/events", [](const char *, std::size_t) { return true; });
    });
    while (server->streamClients() < 1) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(client->Get("/state")); // a keep-alive connection, now idle
    server->stop();
    reader.join();
    server->stop(); // a second time does nothing
    // A new client is used so that the request needs a new connection, which nobody accepts any
    // more.
    EXPECT_FALSE(httplib::Client("127.0.0.1", server->port()).Get("/state"));
}

TEST_F(WebServer, AHandlerReachesTheLoopThroughTheQueue) {
    web::LoopQueue queue;
    int counter = 0; // the tool's state: touched on the loop alone
    // Builds its own server instead of calling start(), because the route uses this test's queue
    // and must be registered before the server starts.
    server = std::make_unique<web::Server>();
    server->route("GET", "/count", [&](const web::Request &) {
        // The server's thread waits here until the loop has run the inner lambda, so counter needs
        // no lock. No time is given, so the queue's default applies.
        return queue.call([&] { return web::ok("{\"count\":" + std::to_string(++counter) + "}"); });
    });
    std::string error;
    ASSERT_TRUE(server->start("127.0.0.1", 0, error)) << error;
    std::atomic<bool> done = false;
    std::string body;
    std::thread asker([&] {
        httplib::Client c("127.0.0.1", server->port());
        auto r = c.Get("/count");
        body = r ? r->body : "no answer";
        done = true;
    });
    // Runs the queue until the answer has reached the client, not just until the work has run.
    // done is set after body is written, and the join comes before body is read.
    while (!done) {
        queue.runPending();
        std::this_thread::sleep_for(1ms);
    }
    asker.join();
    EXPECT_EQ(body, "{\"count\":1}");
    EXPECT_EQ(counter, 1);
}

TEST(WebServerStart, NamesTheAddressItCannotBind) {
    web::Server first;
    std::string error;
    ASSERT_TRUE(first.start("127.0.0.1", 0, error)) << error;
    web::Server second;
    // The first server still holds the port while the second asks for it, so the bind must fail,
    // and start() reports that by returning false with the reason in error.
    EXPECT_FALSE(second.start("127.0.0.1", first.port(), error));
    // Only the beginning is compared, so whatever reason follows the address may differ from
    // system to system.
    EXPECT_EQ(error.rfind("cannot listen on 127.0.0.1:" + std::to_string(first.port()), 0), 0u) << error;
}

} // namespace
