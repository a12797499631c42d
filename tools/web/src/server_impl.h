// What the server's files share: the server's state behind Server, the
// httplib server it drives, and the JSON answers every file writes.
// server.cpp holds the public face, server_gate.cpp the refusals before a
// handler, server_serving.cpp the serving of a request on httplib.
#ifndef WEB_SERVER_IMPL_H
#define WEB_SERVER_IMPL_H

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <netinet/tcp.h>

#include <httplib.h>

#include "connection_pool.h"
#include "event_hub.h"
#include "reception.h"
#include "web/server.h"

namespace web {

inline constexpr const char *jsonType = "application/json";

// The words of a status the server answers itself.
const char *statusText(int status);

void answer(httplib::Response &res, const Reply &reply);

// An answer after which the connection is closed: httplib keeps a
// connection open whatever the headers say, but closes it when a content
// provider fails. This one writes the whole body first, so the client
// reads a complete answer, then the close.
void answerAndClose(httplib::Response &res, const Reply &reply);

// cpp-httplib's server, with each accepted connection handed to the
// reception instead of a thread of its own, and a request served from a
// Connection::Stream.
class HttpServer final : public httplib::Server {
public:
    std::function<void(int)> accepted;

    bool serve(httplib::Stream &stream, bool last, bool &closed) {
        return process_request(stream, last, closed, [](httplib::Request &) {});
    }

    // httplib listens with a backlog of 5: a burst of connections beyond it
    // would leave a new client's connect to be tried again a second later.
    // The reception takes them as fast as they come; the system's backlog
    // lets them queue meanwhile.
    void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

private:
    bool process_and_close_socket(socket_t sock) override {
        int yes = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        accepted(sock);
        return true;
    }
};

struct Server::Impl {
    struct Route {
        Handler handler;
        Body body = Body::none;
    };

    explicit Impl(const Limits &l) : limits(l), hub(l.maxQueuedRecords) {}

    Limits limits;
    HttpServer http;
    EventHub hub;
    std::unique_ptr<ConnectionPool> pool;
    std::unique_ptr<Reception> reception;
    std::map<std::string, Route> gets;   // by path
    std::map<std::string, Route> posts;
    std::map<std::string, EmbeddedFile> fileByPath;
    std::map<std::string, bool> streams;
    std::string host;
    std::uint16_t port = 0;
    std::string url;
    std::thread listener;
    std::atomic<bool> listenEnded{false};
    std::mutex stopping;
    bool stopped = false;

    bool known(const std::string &path) const;
    bool allows(const std::string &method, const std::string &path) const;

    // The Host a browser sends must name this server when it listens on
    // loopback, so that a page of another site cannot reach it through a
    // name of its own that resolves to 127.0.0.1.
    bool hostAccepted(const httplib::Request &req) const;

    httplib::Server::HandlerResponse preRoute(const httplib::Request &req, httplib::Response &res);

    void call(const Route &route, const httplib::Request &req, httplib::Response &res);

    void stream(httplib::Response &res);

    // One request of c on this worker; then c waits for its next one, or is
    // closed after a refusal, a failure or the client's "Connection: close".
    void serve(std::unique_ptr<Connection> c);

    void install();
};

} // namespace web

#endif
