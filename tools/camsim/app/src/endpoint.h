// Where camsim's controller is: a pseudo-terminal, a TCP listener or a UDP
// socket. Each endpoint turns what arrives into whole VISCA messages, each
// with a tag that routes its replies back to the sender.
#ifndef CAMSIM_APP_ENDPOINT_H
#define CAMSIM_APP_ENDPOINT_H

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "camsim/reply_queue.h"
#include "camsim_app/options.h"

namespace camsim::app {

struct Incoming {
    std::vector<std::uint8_t> message; // one VISCA message
    std::uint64_t tag = 0;
    std::string controller;            // who sent it: "pty", "127.0.0.1:40123"
};

// What an endpoint tells the report besides messages: connections,
// dropped datagrams, sequence resets.
struct Notes {
    std::vector<std::string> lines;
    void add(std::string line) { lines.push_back(std::move(line)); }
};

class Endpoint {
public:
    Endpoint() = default;
    Endpoint(const Endpoint &) = delete;
    Endpoint &operator=(const Endpoint &) = delete;
    virtual ~Endpoint() = default;

    // "pty /dev/pts/4", "tcp 127.0.0.1:5678", "udp 127.0.0.1:52381".
    virtual std::string where() const = 0;
    // Waits at most timeoutMs for input and appends the messages that it
    // completes. False, with error, when the endpoint has failed.
    virtual bool wait(int timeoutMs, std::vector<Incoming> &in, Notes &notes, std::string &error) = 0;
    // Sends the replies that fell due together, in order, each to the
    // sender of the message it answers. A stream endpoint writes each
    // connection's share in one write, so that an ACK and the completion
    // given with it leave in one segment.
    virtual void send(std::span<const TimedReply> replies, Notes &notes) = 0;
    // Datagrams dropped for a bad header or length (UDP only).
    virtual std::uint64_t dropped() const { return 0; }
};

// The bytes of the replies with the tag, one after the other, appended to out.
void appendReplies(std::span<const TimedReply> replies, std::uint64_t tag, std::vector<std::uint8_t> &out);

// Each returns nothing, with error, when it cannot listen.
std::unique_ptr<Endpoint> openPty(const Options &options, std::string &error);
std::unique_ptr<Endpoint> openTcp(const Options &options, std::string &error);
std::unique_ptr<Endpoint> openUdp(const Options &options, std::string &error);

} // namespace camsim::app

#endif
