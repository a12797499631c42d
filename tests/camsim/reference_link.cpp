/*
 * Turns hex text into bytes and carries VISCA messages to camsim and back over a pty or UDP. The
 * pty link writes a message as it is, while the UDP link puts the header before it and strips it
 * from the reply, so callers get the same text from both. On UDP each send raises the sequence
 * number, and next expects that number in the replies that follow.
 */
#include "reference_link.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace camsimtest {

Bytes bytesOf(const std::string &text) {
    Bytes bytes;
    const char *p = text.c_str();
    while (*p != '\0') {
        char *end = nullptr;
        const unsigned long value = std::strtoul(p, &end, 16);
        // strtoul skips the blanks itself; when it finds no further hex number, the bytes read so
        // far are returned.
        if (end == p) {
            break;
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
        p = end;
    }
    return bytes;
}

bool PtyReferenceLink::send(const Bytes &message) { return writeAll(line_.get(), message); }

std::optional<std::string> PtyReferenceLink::next(int timeoutMs) {
    const std::vector<std::string> one = readMessages(line_.get(), 1, timeoutMs);
    if (one.empty()) {
        return std::nullopt;
    }
    return one.front();
}

std::uint16_t UdpReferenceLink::payloadType(const Bytes &message) {
    const bool ifClear = message.size() == 5 && message[1] == 0x01 && message[2] == 0x00 && message[3] == 0x01;
    const bool version = message.size() == 5 && message[1] == 0x09 && message[2] == 0x00 && message[3] == 0x02;
    if (ifClear || version) {
        return 0x0120;
    }
    return message.size() > 1 && message[1] == 0x09 ? 0x0110 : 0x0100;
}

Bytes UdpReferenceLink::datagram(std::uint16_t type, std::uint32_t sequence, const Bytes &payload) {
    const std::size_t length = payload.size();
    Bytes d = {static_cast<std::uint8_t>(type >> 8),      static_cast<std::uint8_t>(type),
               static_cast<std::uint8_t>(length >> 8),    static_cast<std::uint8_t>(length),
               static_cast<std::uint8_t>(sequence >> 24), static_cast<std::uint8_t>(sequence >> 16),
               static_cast<std::uint8_t>(sequence >> 8),  static_cast<std::uint8_t>(sequence)};
    // Makes room behind the 8 header bytes, which the copy below needs.
    d.resize(8 + length);
    std::copy(payload.begin(), payload.end(), d.begin() + 8);
    return d;
}

bool UdpReferenceLink::resetSequence(int timeoutMs) {
    // The reset itself carries 0, and the first message after it 1.
    sequence_ = 0;
    if (!sendDatagram(socket_.get(), port_, datagram(0x0200, 0, {0x01}))) {
        return false;
    }
    const auto reply = receiveDatagram(socket_.get(), timeoutMs);
    if (!reply) {
        ADD_FAILURE() << "no control reply to the sequence number reset";
        return false;
    }
    // The sequence number of the reply is left open: only type, length and payload.
    const bool answered = reply->size() == 9 && (*reply)[0] == 0x02 && (*reply)[1] == 0x01 && (*reply)[2] == 0x00 &&
                          (*reply)[3] == 0x01 && (*reply)[8] == 0x01;
    EXPECT_TRUE(answered) << "reset answered " << hex(*reply);
    return answered;
}

bool UdpReferenceLink::send(const Bytes &message) {
    // Raised before sending, so the ACK and the completion are both checked against the number of
    // this message.
    ++sequence_;
    return sendDatagram(socket_.get(), port_, datagram(payloadType(message), sequence_, message));
}

std::optional<std::string> UdpReferenceLink::next(int timeoutMs) {
    const auto d = receiveDatagram(socket_.get(), timeoutMs);
    if (!d) {
        return std::nullopt;
    }
    // The text is still returned, so the caller sees a faulty reply and not silence.
    if (d->size() < 8) {
        ADD_FAILURE() << "a datagram shorter than its header: " << hex(*d);
        return hex(*d);
    }
    const Bytes payload(d->begin() + 8, d->end());
    const Bytes header(d->begin(), d->begin() + 8);
    // An ACK to the second message must have the header 01 11 00 03 00 00 00 02. The payload is
    // passed in only for its length and then cut off again.
    Bytes expected = datagram(0x0111, sequence_, payload);
    expected.resize(8);
    EXPECT_EQ(hex(header), hex(expected)) << "the header of the reply " << hex(payload)
                                          << " (01 11, its length, the sequence number sent)";
    return hex(payload);
}

} // namespace camsimtest
