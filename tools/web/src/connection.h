// A client's connection between requests and within one: its socket, the
// bytes already read from it and not yet taken, and the time its request
// must be in by. Connection::Stream is what cpp-httplib reads a request
// from and writes the answer to: the bytes held first, then the socket,
// never past the request's deadline.
#ifndef WEB_CONNECTION_H
#define WEB_CONNECTION_H

#include <chrono>
#include <cstddef>
#include <string>

#include <httplib.h>

namespace web {

using Clock = std::chrono::steady_clock;

struct Connection {
    explicit Connection(int socket) : fd(socket) {}
    ~Connection(); // closes the socket
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    int fd;
    std::string input;         // read from the socket, not yet taken by a request
    std::size_t requests = 0;  // answered on this connection
    Clock::time_point deadline; // the request being read must be in by then

    class Stream;
};

class Connection::Stream final : public httplib::Stream {
public:
    // A read or write waits at most `idle` for the socket, and no read
    // waits past the connection's deadline.
    Stream(Connection &c, std::chrono::milliseconds idle) : c_(c), idle_(idle) {}
    // Drops the bytes taken from Connection::input.
    ~Stream() override;

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char *ptr, std::size_t size) override;
    ssize_t write(const char *ptr, std::size_t size) override;
    void get_remote_ip_and_port(std::string &ip, int &port) const override;
    void get_local_ip_and_port(std::string &ip, int &port) const override;
    socket_t socket() const override { return c_.fd; }

private:
    bool waitFor(short events, Clock::time_point until) const;

    Connection &c_;
    std::chrono::milliseconds idle_;
    std::size_t taken_ = 0;
};

} // namespace web

#endif
