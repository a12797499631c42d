// A request served on httplib: each accepted connection handed to the
// reception, each request of it served on a worker of the pool, the
// handler called with its JSON body, the event stream, and the routes
// installed as httplib's.
#include "server_impl.h"

#include <cstring>

namespace web {
namespace {

// Requests a connection serves before it is closed.
constexpr std::size_t requestsPerConnection = 100;

// The status of the answer the worker's thread last wrote.
thread_local int lastStatus = 0;

// httplib's accepting thread runs the task at once: the task only hands
// the socket to the reception, which never waits.
class AtOnce final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

// A regular expression that matches exactly this path (httplib's routes
// are patterns).
std::string exactly(const std::string &path) {
    std::string out;
    for (const char c : path) {
        if (std::strchr(".^$|()[]{}*+?\\", c) != nullptr) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

} // namespace

void Server::Impl::call(const Route &route, const httplib::Request &req, httplib::Response &res) {
    Request request;
    request.path = req.path;
    request.body = req.body;
    for (const auto &[key, value] : req.params) {
        request.parameters.emplace_back(key, value);
    }
    if (route.body == Body::json) {
        std::string why;
        auto json = parseJson(req.body.empty() ? std::string_view("{}") : std::string_view(req.body), why);
        if (!json) {
            answer(res, badRequest("the body is not JSON: " + why));
            return;
        }
        request.json = std::move(*json);
    }
    answer(res, route.handler(request));
}

void Server::Impl::stream(httplib::Response &res) {
    bool full = false;
    std::shared_ptr<EventHub::Client> client = hub.join(limits.maxStreams, full);
    if (!client) {
        answerAndClose(res, failure(503, full ? "too many pages follow this server: at most " +
                                                    std::to_string(limits.maxStreams) +
                                                    " event streams at once; close one of them"
                                              : std::string("the server is stopping")));
        return;
    }
    res.set_header("Cache-Control", "no-store");
    const auto quiet = limits.heartbeat;
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, client, quiet](std::size_t, httplib::DataSink &sink) {
            std::string out;
            if (!hub.next(*client, quiet, out)) {
                sink.done();
                return true;
            }
            return sink.write(out.data(), out.size());
        },
        [this, client](bool) { hub.leave(client); });
}

void Server::Impl::serve(std::unique_ptr<Connection> c) {
    bool closed = false;
    lastStatus = 0;
    bool served = false;
    {
        Connection::Stream stream(*c, limits.idleTimeout);
        served = http.serve(stream, c->requests + 1 >= requestsPerConnection, closed);
    }
    ++c->requests;
    if (served && !closed && lastStatus > 0 && lastStatus < 400 && c->requests < requestsPerConnection) {
        reception->wait(std::move(c));
    } else {
        reception->close(std::move(c));
    }
}

void Server::Impl::install() {
    Reception::Settings settings;
    settings.idle = limits.idleTimeout;
    settings.request = limits.requestTimeout;
    settings.maxWaiting = limits.maxWaiting;
    settings.maxHead = limits.maxHeadBytes;
    settings.maxBody = limits.maxBodyBytes;
    settings.busy = "too many clients: at most " + std::to_string(limits.maxClients) + " requests at once";
    pool = std::make_unique<ConnectionPool>(limits.maxClients, [this](std::unique_ptr<Connection> c) {
        serve(std::move(c));
    });
    reception = std::make_unique<Reception>(settings, [this](std::unique_ptr<Connection> &c) {
        return pool->give(c);
    });
    http.accepted = [this](int fd) { reception->admit(fd); };
    http.new_task_queue = [] { return new AtOnce; };
    http.set_logger([](const httplib::Request &, const httplib::Response &res) { lastStatus = res.status; });
    http.set_keep_alive_max_count(requestsPerConnection);
    http.set_payload_max_length(limits.maxBodyBytes);
    const auto idle = limits.idleTimeout;
    http.set_read_timeout(std::chrono::duration_cast<std::chrono::microseconds>(idle));
    http.set_keep_alive_timeout(std::max<time_t>(1, static_cast<time_t>((idle.count() + 999) / 1000)));
    // An answer leaves in more than one write (head, then body): without
    // TCP_NODELAY the body waits for the client's delayed ACK, some 40 ms
    // on Linux, and a page that sends its next control on the answer
    // (a gamepad) is held to that pace.
    http.set_tcp_nodelay(true);
    // Without SO_REUSEPORT (httplib's default sets it where it can), so
    // that a second server on a port in use fails instead of sharing it.
    http.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        return preRoute(req, res);
    });
    http.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request &, httplib::Response &res) {
            res.set_header("Connection", "close"); // closed after any refusal
            if (res.body.empty() && !res.content_provider_) {
                answer(res, failure(res.status, statusText(res.status)));
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
    http.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        answer(res, failure(500, statusText(500)));
    });
    for (const auto &[path, route] : gets) {
        http.Get(exactly(path), [this, r = route](const httplib::Request &req, httplib::Response &res) {
            call(r, req, res);
        });
    }
    for (const auto &[path, route] : posts) {
        http.Post(exactly(path), [this, r = route](const httplib::Request &req, httplib::Response &res) {
            call(r, req, res);
        });
    }
    for (const auto &[path, file] : fileByPath) {
        http.Get(exactly(path), [f = file](const httplib::Request &, httplib::Response &res) {
            res.set_header("Cache-Control", "no-cache");
            res.set_content(std::string(f.content), std::string(f.contentType).c_str());
        });
    }
    for (const auto &[path, unused] : streams) {
        http.Get(exactly(path), [this](const httplib::Request &, httplib::Response &res) { stream(res); });
    }
}

} // namespace web
