// The server on cpp-httplib: httplib accepts the connections, reads each
// request from the bytes the reception (reception.h) gathered and writes
// its answer; its routing is used only to reach the handler of a path
// already known to be ours. Which path exists, what method it takes, the
// refusals and every error body are decided in this file and in
// server_gate.cpp; the serving of a request in server_serving.cpp. Here:
// the routes, the start and the stop, and the JSON answers.
#include "web/server.h"

#include <cerrno>

#include "jsontext/json_writer.h"
#include "server_impl.h"
#include "syserror/syserror.h"

namespace web {
namespace {

// The longest a stop waits for the event streams to send their last records.
constexpr std::chrono::milliseconds streamDrainTime{1000};

} // namespace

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
