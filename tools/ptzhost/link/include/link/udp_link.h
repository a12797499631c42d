// VISCA over IP: each message in a UDP datagram behind the 8-byte header
// (camsim/visca_ip.h). At open the link resets the camera's sequence number
// (control command 02 00, payload 01, sequence 0) and waits for the answer;
// the messages after it are numbered 1, 2, 3, ... A reply counts only when
// it comes from the camera's address; it is handed up with its sequence
// number, which the session matches to the message it answers.
#ifndef PTZHOST_LINK_UDP_LINK_H
#define PTZHOST_LINK_UDP_LINK_H

#include <cstdint>
#include <optional>
#include <string>

#include "link/link.h"
#include "netio/socket.h"
#include "visca/over_ip.h"

namespace ptzhost {

inline constexpr std::uint16_t viscaIpPort = visca::ip::standardPort;

struct UdpLinkOptions {
    std::string host;
    std::uint16_t port = viscaIpPort;
    // The port replies come to: some cameras answer port 52381 whatever
    // port the request came from. 0 lets the system choose.
    std::uint16_t localPort = viscaIpPort;
    int replyTimeoutMs = 1000; // for the sequence reset at open
    // Asked while waiting for the reset's answer: true breaks the wait off.
    bool (*stopRequested)() noexcept = nullptr;
};

class UdpLink final : public Link {
public:
    ~UdpLink() override { close(); }

    // Binds the local port and resets the sequence number. False, with an
    // error naming the port, when the link cannot be opened; a camera that
    // does not answer the reset is no error here (see resetAnswered).
    bool open(const UdpLinkOptions &options, std::string &error);
    bool resetAnswered() const noexcept { return resetAnswered_; }
    std::uint16_t localPort() const noexcept { return localPort_; }
    // Datagrams dropped: not from the camera, a bad header, not a reply.
    std::uint64_t ignored() const noexcept { return ignored_; }
    std::optional<std::uint32_t> lastSequence() const noexcept override { return lastSequence_; }

    // Resets the sequence number again on the bound port; true once the
    // camera answered the reset, and the messages after it are numbered
    // from 1 again.
    bool reopen(std::int64_t timeoutMs, bool (*stopRequested)() noexcept, std::string &error) override;
    bool lostWhenSilent() const noexcept override { return true; }
    bool takesBroadcasts() const noexcept override { return false; }

    std::string name() const override { return name_; }
    bool send(std::span<const std::uint8_t> message, std::string &error) override;
    bool receive(std::int64_t timeoutMs, std::vector<std::uint8_t> &received, std::string &error) override;
    bool receiveNumbered(std::int64_t timeoutMs, std::vector<Incoming> &received, std::string &error) override;
    void close() noexcept override { socket_.close(); }

private:
    // Sends the sequence number reset and waits at most timeoutMs for its
    // answer (resetAnswered_); what else comes meanwhile is dropped.
    bool reset(std::int64_t timeoutMs, bool (*stopRequested)() noexcept, std::string &error);
    // Waits at most timeoutMs for one datagram from the camera; sets got
    // when one came (whatever it held).
    bool takeDatagram(int timeoutMs, std::vector<Incoming> &received, bool &got, std::string &error);

    netio::Socket socket_;
    netio::Address camera_;
    std::string name_ = "udp";
    std::uint16_t localPort_ = 0;
    std::uint32_t nextSequence_ = 1;
    std::optional<std::uint32_t> lastSequence_;
    bool resetPending_ = false;
    bool resetAnswered_ = false;
    std::uint64_t ignored_ = 0;
};

} // namespace ptzhost

#endif
