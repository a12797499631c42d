// The refusals before a request reaches its handler: a second copy of a
// header that must be single, a query naming a key twice, a Host that does
// not name a server on loopback, a body over the limit or without a length,
// a path or method not served, a POST from another origin or not of JSON.
#include "server_impl.h"

#include <cstdint>
#include <set>

namespace web {
namespace {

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

bool isLoopback(const std::string &host) {
    return host == "127.0.0.1" || host == "::1" || host == "localhost" || host.rfind("127.", 0) == 0;
}

} // namespace

bool Server::Impl::known(const std::string &path) const {
    return gets.count(path) || posts.count(path) || fileByPath.count(path) || streams.count(path);
}

bool Server::Impl::allows(const std::string &method, const std::string &path) const {
    if (method == "POST") {
        return posts.count(path) != 0;
    }
    return (method == "GET" || method == "HEAD") &&
           (gets.count(path) || fileByPath.count(path) || streams.count(path));
}

bool Server::Impl::hostAccepted(const httplib::Request &req) const {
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

httplib::Server::HandlerResponse Server::Impl::preRoute(const httplib::Request &req, httplib::Response &res) {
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

} // namespace web
