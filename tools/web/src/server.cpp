// The server on cpp-httplib: httplib accepts the connections, reads each
// request from the bytes the reception (reception.h) gathered and writes
// its answer; its routing is used only to reach the handler of a path
// already known to be ours. Which path exists, what method it takes, the
// refusals and every error body are decided here.
#include "web/server.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <netinet/tcp.h>

#include <httplib.h>

#include "connection_pool.h"
#include "event_hub.h"
#include "jsontext/json_writer.h"
#include "reception.h"
#include "syserror/syserror.h"

namespace web {
namespace {

constexpr const char *jsonType = "application/json";

const char *statusText(int status) {
    switch (status) {
    case 400: return "bad request";
    case 403: return "forbidden";
    case 404: return "no such path";
    case 405: return "method not allowed";
    case 411: return "length required";
    case 413: return "request body too large";
    case 415: return "a request body must be JSON (Content-Type: application/json)";
    case 500: return "internal error";
    case 503: return "too many clients";
    default: return "error";
    }
}

void answer(httplib::Response &res, const Reply &reply) {
    res.status = reply.status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(reply.json, jsonType);
}

// An answer after which the connection is closed: httplib keeps a
// connection open whatever the headers say, but closes it when a content
// provider fails. This one writes the whole body first, so the client
// reads a complete answer, then the close.
void answerAndClose(httplib::Response &res, const Reply &reply) {
    res.status = reply.status;
    res.set_header("Cache-Control", "no-store");
    res.set_header("Connection", "close");
    auto body = std::make_shared<std::string>(reply.json);
    res.set_content_provider(body->size(), jsonType, [body](std::size_t offset, std::size_t, httplib::DataSink &sink) {
        sink.write(body->data() + offset, body->size() - offset);
        return false;
    });
}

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

// A Content-Length: digits alone; one beyond 12 of them is over any limit.
bool readLength(const std::string &text, std::uint64_t &out) {
    if (text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    out = text.size() > 12 ? UINT64_MAX : std::stoull(text);
    return true;
}

// The media type of a Content-Type, without its parameters, in lower case.
std::string mediaType(std::string_view type) {
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) {
        type.remove_suffix(1);
    }
    std::string out;
    for (const char c : type) {
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The headers whose second copy would let the server read one value and
// a proxy, a browser or the handler another.
constexpr const char *singleHeaders[] = {"Host", "Content-Length", "Content-Type", "Transfer-Encoding", "Origin"};

// The longest a stop waits for the event streams to send their last records.
constexpr std::chrono::milliseconds streamDrainTime{1000};

// Requests a connection serves before it is closed.
constexpr std::size_t requestsPerConnection = 100;

// The status of the answer the worker's thread last wrote.
thread_local int lastStatus = 0;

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

// httplib's accepting thread runs the task at once: the task only hands
// the socket to the reception, which never waits.
class AtOnce final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

bool isLoopback(const std::string &host) {
    return host == "127.0.0.1" || host == "::1" || host == "localhost" || host.rfind("127.", 0) == 0;
}

} // namespace

std::string Request::query(std::string_view name) const {
    for (const auto &[key, value] : parameters) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

Reply ok(std::string json) { return {200, std::move(json)}; }

Reply failure(int status, std::string_view message) {
    std::string json = "{\"error\":";
    json.append(jsontext::jsonString(message)).append(",\"status\":").append(std::to_string(status)).append("}");
    return {status, std::move(json)};
}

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

    bool known(const std::string &path) const {
        return gets.count(path) || posts.count(path) || fileByPath.count(path) || streams.count(path);
    }
    bool allows(const std::string &method, const std::string &path) const {
        if (method == "POST") {
            return posts.count(path) != 0;
        }
        return (method == "GET" || method == "HEAD") &&
               (gets.count(path) || fileByPath.count(path) || streams.count(path));
    }

    // The Host a browser sends must name this server when it listens on
    // loopback, so that a page of another site cannot reach it through a
    // name of its own that resolves to 127.0.0.1.
    bool hostAccepted(const httplib::Request &req) const {
        if (!isLoopback(host)) {
            return true;
        }
        const std::string given = req.get_header_value("Host");
        const std::string p = std::to_string(port);
        const auto named = [&](std::string_view name) {
            std::string withPort(name);
            withPort.append(":").append(p);
            return given == withPort || (port == 80 && given == name);
        };
        return named("127.0.0.1") || named("localhost") || named("[::1]") || named(host);
    }

    httplib::Server::HandlerResponse preRoute(const httplib::Request &req, httplib::Response &res) {
        using R = httplib::Server::HandlerResponse;
        const auto refuse = [&](int status, std::string_view why) {
            answerAndClose(res, failure(status, why));
            return R::Handled;
        };
        for (const char *name : singleHeaders) {
            if (req.get_header_value_count(name) > 1) {
                return refuse(400, std::string("a request with two ") + name + " headers");
            }
        }
        std::set<std::string_view> names;
        for (const auto &[key, value] : req.params) {
            if (!names.insert(key).second) {
                return refuse(400, "the query names '" + key + "' twice");
            }
        }
        if (!hostAccepted(req)) {
            return refuse(403, "the Host header does not name this server");
        }
        // Read from the headers, before any of the body: a body over the
        // limit is refused whatever the method, and a GET's body (which the
        // server would not read, leaving it to be taken for the next
        // request) too; the connection is closed after either.
        const std::string length = req.get_header_value("Content-Length");
        const bool chunked = req.has_header("Transfer-Encoding");
        std::uint64_t bytes = 0;
        if (!length.empty() && !readLength(length, bytes)) {
            return refuse(400, "a Content-Length that is no number: " + length);
        }
        if (bytes > limits.maxBodyBytes) {
            return refuse(413, "request body too large: at most " + std::to_string(limits.maxBodyBytes) + " bytes");
        }
        if (req.method != "POST" && (chunked || bytes > 0)) {
            return refuse(400, req.method + " takes no request body");
        }
        // A chunked body would be measured only as it is read (httplib
        // does not hold it to the limit): a body comes with its length.
        if (chunked) {
            return refuse(411, "a request body needs a Content-Length");
        }
        if (!known(req.path)) {
            return refuse(404, "no such path: " + req.path);
        }
        if (!allows(req.method, req.path)) {
            return refuse(405, req.method + " is not allowed on " + req.path);
        }
        if (req.method == "POST") {
            const std::string origin = req.get_header_value("Origin");
            if (!origin.empty() && origin != "http://" + req.get_header_value("Host")) {
                return refuse(403, "a request from another origin: " + origin);
            }
            if (mediaType(req.get_header_value("Content-Type")) != jsonType) {
                return refuse(415, statusText(415));
            }
        }
        return R::Unhandled;
    }

    void call(const Route &route, const httplib::Request &req, httplib::Response &res) {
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

    void stream(httplib::Response &res) {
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

    // One request of c on this worker; then c waits for its next one, or is
    // closed after a refusal, a failure or the client's "Connection: close".
    void serve(std::unique_ptr<Connection> c) {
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

    void install() {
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
};

Server::Server(Limits limits) : impl_(std::make_unique<Impl>(limits)) {}

Server::~Server() { stop(); }

void Server::route(std::string_view method, std::string path, Handler handler, Body body) {
    auto &table = method == "POST" ? impl_->posts : impl_->gets;
    table[std::move(path)] = {std::move(handler), body};
}

void Server::files(std::span<const EmbeddedFile> files) {
    for (const EmbeddedFile &f : files) {
        impl_->fileByPath[std::string(f.path)] = f;
        if (f.path == "/index.html") {
            impl_->fileByPath["/"] = f;
        }
    }
}

void Server::eventStream(std::string path) { impl_->streams[std::move(path)] = true; }

bool Server::start(const std::string &host, std::uint16_t port, std::string &error) {
    Impl &i = *impl_;
    i.install();
    errno = 0;
    const int bound = port == 0 ? i.http.bind_to_any_port(host) : (i.http.bind_to_port(host, port) ? port : -1);
    if (bound < 0) {
        const int why = errno;
        error = "cannot listen on ";
        error.append(host.find(':') != std::string::npos ? "[" + host + "]" : host)
            .append(":")
            .append(std::to_string(port));
        if (why != 0) {
            error.append(": ").append(syserror::systemErrorText(why));
        }
        return false;
    }
    i.http.widenBacklog();
    i.host = host;
    i.port = static_cast<std::uint16_t>(bound);
    i.url = "http://";
    i.url.append(host.find(':') != std::string::npos ? "[" + host + "]" : host)
        .append(":")
        .append(std::to_string(i.port))
        .append("/");
    i.listener = std::thread([&i] {
        i.http.listen_after_bind();
        i.listenEnded = true;
    });
    // stop() does nothing to a server not yet running: wait until it is.
    while (!i.http.is_running() && !i.listenEnded) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string Server::url() const { return impl_->url; }
std::uint16_t Server::port() const { return impl_->port; }

void Server::publish(std::string record) { impl_->hub.publish(std::move(record), false); }
void Server::publishSnapshot(std::string record) { impl_->hub.publish(std::move(record), true); }
std::size_t Server::streamClients() const { return impl_->hub.clients(); }

void Server::stop() {
    Impl &i = *impl_;
    std::lock_guard lock(i.stopping);
    if (i.stopped) {
        return;
    }
    i.stopped = true;
    // The streams send what was published before the stop, then end; httplib
    // ends them unsent once it stops, so it stops after them (a client that
    // reads nothing holds the stop for a second at most).
    i.hub.stop();
    i.hub.drain(streamDrainTime);
    if (i.listener.joinable()) {
        i.http.stop();
        i.listener.join();
    }
    if (i.pool) {
        i.pool->stop();
        i.reception->stop();
    }
}

} // namespace web
