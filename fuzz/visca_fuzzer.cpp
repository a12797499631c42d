// The VISCA codec on any bytes: the stream splitter in both of its modes,
// the catalogue's decoder and meaning texts, the answer readers and the
// VISCA-over-IP header. Beyond not crashing, each accepted message must come
// back byte for byte when its row writes it again with the fields it read,
// and no cut may be longer than its mode allows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "visca/catalogue.h"
#include "visca/frame.h"
#include "visca/hex.h"
#include "visca/over_ip.h"
#include "visca/reply.h"

namespace {

[[noreturn]] void fail(const char *what, std::span<const std::uint8_t> bytes) {
    std::fprintf(stderr, "visca_fuzzer: %s: %s\n", what, visca::hexBytes(bytes).c_str());
    std::abort();
}

void checkMessage(std::span<const std::uint8_t> frame) {
    const visca::Decoded d = visca::decode(frame);
    (void)visca::describe(d);
    // A broadcast read as its command to one camera is never one the chain
    // carries out, and never a message that was accepted as it stands.
    if (const auto b = visca::decodeBroadcastCommand(frame)) {
        if (d.fault == visca::FrameFault::none || b->row == nullptr || visca::isBroadcast(*b->row)) {
            fail("a broadcast read as a command it is not", frame);
        }
        (void)visca::describe(*b);
    }
    if (d.fault == visca::FrameFault::none) {
        if (d.row == nullptr) {
            fail("accepted without a row", frame);
        }
        const auto again = visca::encode(*d.row, d.address, d.fields);
        if (!again || again->length != frame.size() ||
            std::memcmp(again->bytes.data(), frame.data(), frame.size()) != 0) {
            fail("a row does not write back what it read", frame);
        }
    }
    // Any bytes as an answer to every inquiry: the reader takes only its
    // own shape, and what it reads it writes back the same.
    for (const visca::Row &row : visca::catalogue()) {
        if (!visca::isInquiry(row)) {
            continue;
        }
        if (const auto fields = visca::decodeAnswer(row, frame)) {
            (void)visca::describeAnswer(row, *fields);
            const visca::Message again = visca::encodeAnswer(row, static_cast<std::uint8_t>((frame[0] >> 4) - 8), *fields);
            if (again.length != frame.size() || std::memcmp(again.bytes.data(), frame.data(), frame.size()) != 0) {
                fail("an answer does not write back what it read", frame);
            }
        }
    }
    (void)visca::describeReply(visca::decodeReply(frame));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    for (const auto mode : {visca::FrameSplitter::Overlong::keepLong, visca::FrameSplitter::Overlong::cutLong}) {
        visca::FrameSplitter splitter(mode);
        const std::size_t most = mode == visca::FrameSplitter::Overlong::keepLong ? visca::longestFrame + 1
                                                                                 : visca::longestFrame;
        for (const std::uint8_t byte : input) {
            if (const auto cut = splitter.push(byte)) {
                if (cut->length == 0 || cut->length > most) {
                    fail("a cut of the wrong length", cut->view());
                }
                checkMessage(cut->view());
            }
            if (splitter.pending() > most) {
                fail("the splitter holds more than a message", input);
            }
        }
    }
    // The whole input as one datagram, and as a row name.
    const visca::ip::Datagram d = visca::ip::decodeDatagram(input);
    if (d.fault == visca::ip::DatagramFault::none && d.payload.size() + visca::ip::headerSize != size) {
        fail("a datagram's payload is not the rest of it", input);
    }
    (void)visca::findRow(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}
