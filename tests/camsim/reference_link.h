// The reference client's two ways to camsim, with nothing of the project's
// VISCA code: a pty read as a 9600 8N1 line, and UDP with the 8-byte
// VISCA-over-IP header written and checked byte by byte here.
#ifndef CAMSIM_TESTS_REFERENCE_LINK_H
#define CAMSIM_TESTS_REFERENCE_LINK_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire.h"

namespace camsimtest {

// Reads "81 01 04 07 02 FF" as bytes.
Bytes bytesOf(const std::string &text);

// Sends one VISCA message and hands back the replies one by one, as text
// ("90 41 FF"). Faults of the framing (a bad header, a sequence number not
// the one sent) are test failures of their own.
class ReferenceLink {
public:
    virtual ~ReferenceLink() = default;
    virtual bool send(const Bytes &message) = 0;
    // The next reply message, or nothing within timeoutMs.
    virtual std::optional<std::string> next(int timeoutMs) = 0;
};

class PtyReferenceLink final : public ReferenceLink {
public:
    explicit PtyReferenceLink(const std::string &path) : line_(openLine(path)) {}
    bool ok() const { return line_.ok(); }
    bool send(const Bytes &message) override;
    std::optional<std::string> next(int timeoutMs) override;

private:
    Fd line_;
};

class UdpReferenceLink final : public ReferenceLink {
public:
    explicit UdpReferenceLink(unsigned port) : socket_(udpSocket()), port_(port) {}
    // The sequence number reset (control command 02 00, payload 01, sequence
    // 0), answered by the control reply 02 01 with payload 01.
    bool resetSequence(int timeoutMs);
    bool send(const Bytes &message) override;
    std::optional<std::string> next(int timeoutMs) override;

    // 01 20 for IF_Clear and the version inquiry, 01 10 for other
    // inquiries, 01 00 for everything else.
    static std::uint16_t payloadType(const Bytes &message);
    static Bytes datagram(std::uint16_t type, std::uint32_t sequence, const Bytes &payload);

private:
    Fd socket_;
    unsigned port_;
    std::uint32_t sequence_ = 0; // of the last message sent
};

} // namespace camsimtest

#endif
