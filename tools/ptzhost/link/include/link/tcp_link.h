// Raw VISCA bytes over a TCP stream, as serial device servers and many IP
// cameras offer them.
#ifndef PTZHOST_LINK_TCP_LINK_H
#define PTZHOST_LINK_TCP_LINK_H

#include <cstdint>
#include <string>

#include "link/link.h"
#include "netio/socket.h"

namespace ptzhost {

class TcpLink final : public Link {
public:
    ~TcpLink() override { close(); }

    // Connects within timeoutMs, counted from the first attempt over all the
    // addresses the name has; false with an error naming the address, or
    // soon after stopRequested() turns true.
    bool open(const std::string &host, std::uint16_t port, int timeoutMs, std::string &error,
              bool (*stopRequested)() noexcept = nullptr);

    std::string name() const override { return name_; }
    bool send(std::span<const std::uint8_t> message, std::string &error) override;
    bool receive(std::int64_t timeoutMs, std::vector<std::uint8_t> &received, std::string &error) override;
    bool closedByCamera() const noexcept override { return closedByCamera_; }
    // Connects again to the address open() was given.
    bool reopen(std::int64_t timeoutMs, bool (*stopRequested)() noexcept, std::string &error) override;
    void close() noexcept override { socket_.close(); }

private:
    // The error of a link that is no longer connected.
    std::string notConnected() const;

    netio::Socket socket_;
    bool closedByCamera_ = false;
    std::string name_ = "tcp";
    std::string host_;
    std::uint16_t port_ = 0;
};

} // namespace ptzhost

#endif
