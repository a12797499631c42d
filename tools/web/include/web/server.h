// The web layer both tools share: a small HTTP server on its own threads
// that answers JSON GET and POST routes, serves the files compiled into the
// tool, and streams JSON Lines records to its clients as Server-Sent Events.
//
// Threading. The server runs on threads of its own from start() to stop();
// a route's handler runs on one of them, several handlers at once. A
// handler must not touch the tool's state: it reads what the tool published
// (publishSnapshot(), or data of its own under its own lock), or hands the
// work to the tool's loop through a web::LoopQueue (loop_queue.h) and waits
// there for the answer. Nothing the tool's loop calls here waits for a
// client: publish() and publishSnapshot() copy the record into each
// client's queue under a short lock and return; a client whose queue is
// full is dropped. route(), files() and eventStream() are called before
// start(); publish(), publishSnapshot(), url() and stop() from any thread.
//
// Errors. Every answer that is not a file or the event stream is JSON. The
// server itself answers, each with {"error":"...","status":N}:
//   400 a body that is not JSON (route() with Body::json), or whatever a
//       handler refuses with web::badRequest(); a head over
//       Limits::maxHeadBytes, a header that must be single given twice, a
//       query that names a parameter twice;
//   404 a path with no route, file or stream; 405 a known path, other method;
//   408 a request not all in within Limits::requestTimeout of its first byte;
//   413 a body over Limits::maxBodyBytes (nothing of it reaches a handler);
//   503 a request while Limits::maxClients others are being served, an
//       event stream while Limits::maxStreams are open (so that streams
//       never take every worker from the requests), or a handler whose
//       LoopQueue call the loop did not take in time.
// Every refusal closes its connection after the answer. A connection that
// sends nothing for Limits::idleTimeout is closed. A connection waits for
// its request on one thread that never blocks on it, and only a request all
// in reaches a worker, so slow or silent clients take no worker; at most
// Limits::maxWaiting connections wait, and one more closes the oldest.
#ifndef WEB_SERVER_H
#define WEB_SERVER_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "web/json.h"

namespace web {

struct Limits {
    std::size_t maxBodyBytes = 4096;               // a request body over this: 413
    std::size_t maxHeadBytes = 8192;               // a request head over this: 400, closed
    std::chrono::milliseconds idleTimeout{5000};   // a connection silent this long is closed
    std::chrono::milliseconds requestTimeout{5000}; // a request not all in this long after its first byte: 408, closed
    std::size_t maxClients = 16;                   // requests served at once, event streams included
    std::size_t maxStreams = 8;                    // event streams at once, each holding a worker: one more is 503
    std::size_t maxWaiting = 256;                  // connections waiting for a request; one more closes the oldest
    std::size_t maxQueuedRecords = 1024;           // records waiting for one event-stream client
    std::chrono::milliseconds heartbeat{1000};     // an SSE comment this often on a quiet stream
};

// What a handler is given.
struct Request {
    std::string path;
    std::string body;       // as received (at most Limits::maxBodyBytes)
    JsonValue json;         // the body read as JSON (Body::json routes), else null
    std::string query(std::string_view name) const; // a query parameter, "" when absent
    std::vector<std::pair<std::string, std::string>> parameters;
};

// What a handler answers: a status and a JSON text.
struct Reply {
    int status = 200;
    std::string json = "{}";
};

Reply ok(std::string json);
// {"error":"<message>","status":<status>}
Reply failure(int status, std::string_view message);
inline Reply badRequest(std::string_view message) { return failure(400, message); }

// A file compiled into the tool (web_embed() in cmake/WebEmbed.cmake makes
// the table): the path it is served at ("/index.html"), its media type and
// its bytes. "/index.html" is served at "/" too.
struct EmbeddedFile {
    std::string_view path;
    std::string_view contentType;
    std::string_view content;
};

enum class Body : std::uint8_t {
    none, // the body is ignored (GET)
    json, // the body must be JSON (an empty body reads as {}); else 400
};

using Handler = std::function<Reply(const Request &)>;

class Server {
public:
    explicit Server(Limits limits = {});
    ~Server(); // stop()
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Before start(). method is "GET" or "POST"; path is matched exactly.
    void route(std::string_view method, std::string path, Handler handler, Body body = Body::none);
    void files(std::span<const EmbeddedFile> files);
    // GET path answers text/event-stream: first the snapshot kept by
    // publishSnapshot(), then each record published, one "data:" line per
    // record, and a comment every Limits::heartbeat when nothing else goes.
    void eventStream(std::string path);

    // Binds HOST:PORT (from parseListenAddress()) and starts serving on
    // threads of its own. False with error (the system's text) when the
    // address cannot be bound.
    bool start(const std::string &host, std::uint16_t port, std::string &error);
    // "http://127.0.0.1:8080/", "http://[::1]:8080/"; "" before start().
    std::string url() const;
    std::uint16_t port() const;

    // One JSON record (no line end) to every event-stream client.
    void publish(std::string record);
    // The same, and it is kept: each new client gets the last one first.
    void publishSnapshot(std::string record);
    // Event-stream clients connected now.
    std::size_t streamClients() const;

    // Lets each event stream send the records published before it (a
    // second at most), closes every connection and joins the threads;
    // safe to call twice.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace web

#endif
