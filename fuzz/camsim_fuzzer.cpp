// Drives a simulated chain of cameras with a byte stream cut into messages,
// as camsim's pseudo-terminal and TCP listeners do, on a virtual clock, and
// checks every reply: it is one whole message of at most 16 bytes that the
// reply decoder reads as a reply (unless the garbage fault is on), and the
// reply stream cuts the concatenated replies back into the same messages.
// The same input is also read as a VISCA-over-IP datagram, which must
// encode back to the same bytes when it is well formed. A report card
// watches the messages and replies as camsim's loop hands them on.
//
// With bit 7 of the first byte the messages take camsim's own path, through
// the fault stage with the faults that byte 1 picks (and garble on the
// replies, as the pty does), seeded by byte 2, with a report card that
// notes drives left running after a quiet stretch of 1 s: the stage must
// keep every reply whole (garble aside), hand replies out in the order of
// their moments, and owe none an hour after the last message.
//
// Input layout (missing bytes read as zero):
//   byte 0: cameras (low 3 bits, 0 read as 1), fault (bits 3-5, mod 5),
//           reply delay (bit 6: 350 ms), the fault stage and a quiet
//           stretch for the report card (bit 7)
//   with the fault stage, byte 1: latency (bit 0: 40 ms), jitter (bit 1:
//           up to 30 ms), slow-inquiry (bit 2: 250 ms), no-completion
//           (bit 3), busy-inquiry (bit 4), deaf-after-reply (bit 5: 3 ms),
//           network-change (bit 6), garble (bit 7: chance 0.5), and
//           byte 2: the seed, whose bit 0 also picks the measured
//           profile's pace (the reply delay then acts in the stage, as in
//           camsim) and bit 1 messages as VISCA over IP with the header
//           (the card's IP rules); the stream then starts at byte 3
//   then the stream; after each message the clock moves on by
//   (first byte of the message) * 13 ms, so that travel jobs can arrive.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "camsim/chain.h"
#include "camsim_app/fault_stage.h"
#include "camsim_app/faults.h"
#include "camsim_app/report_card.h"
#include "visca/catalogue.h"
#include "visca/frame.h"
#include "visca/hex.h"
#include "visca/reply.h"
#include "visca/over_ip.h"

namespace {

[[noreturn]] void fail(const char *what, std::span<const std::uint8_t> bytes) {
    std::fprintf(stderr, "camsim invariant broken: %s: %s\n", what, visca::hexBytes(bytes).c_str());
    std::abort();
}

void checkReply(const camsim::TimedReply &r, bool garbage, std::vector<std::uint8_t> &line,
                std::vector<visca::Message> &sent) {
    const auto v = r.message.view();
    if (v.empty() || v.size() > visca::messageLimit || v.back() != visca::terminator) {
        fail("reply is not one whole message", v);
    }
    for (std::size_t i = 0; i + 1 < v.size(); ++i) {
        if (v[i] == visca::terminator) {
            fail("terminator inside a reply", v);
        }
    }
    if (!garbage && visca::decodeReply(v).kind == visca::ReplyKind::malformed) {
        fail("the reply decoder cannot read a reply", v);
    }
    (void)visca::describeReply(visca::decodeReply(v));
    line.insert(line.end(), v.begin(), v.end());
    sent.push_back(r.message);
}

void checkDatagram(std::span<const std::uint8_t> bytes) {
    const visca::ip::Datagram d = visca::ip::decodeDatagram(bytes);
    if (d.fault != visca::ip::DatagramFault::none) {
        return;
    }
    const auto again = visca::ip::encodeDatagram(d.header.type, d.header.sequence, d.payload);
    if (again.size() != bytes.size() || std::memcmp(again.data(), bytes.data(), bytes.size()) != 0) {
        fail("datagram does not encode back to itself", bytes);
    }
}

camsim::app::FaultSettings faultsOf(std::uint8_t bits, camsim::Fault answers) {
    using camsim::app::FaultKind;
    camsim::app::FaultSettings s;
    s.answers = answers;
    const auto on = [&](int bit, FaultKind kind) {
        s.on[static_cast<std::size_t>(kind)] = (bits >> bit & 1u) != 0;
    };
    on(0, FaultKind::latency);
    on(1, FaultKind::jitter);
    on(2, FaultKind::slowInquiry);
    on(3, FaultKind::noCompletion);
    on(4, FaultKind::busyInquiry);
    on(5, FaultKind::deafAfterReply);
    on(6, FaultKind::networkChange);
    on(7, FaultKind::garble);
    s.latencyMs = 40;
    s.jitterMs = 30;
    s.slowInquiryMs = 250;
    s.deafAfterReplyMs = 3;
    s.garblePpm = camsim::app::certain / 2;
    return s;
}

// The messages through camsim's fault stage, as its loop drives it.
void throughTheStage(const std::vector<std::uint8_t> &input, const camsim::ChainOptions &options) {
    const std::uint8_t bits = input.size() > 1 ? input[1] : 0;
    const std::uint8_t seed = input.size() > 2 ? input[2] : 0;
    camsim::app::Faults faults(faultsOf(bits, options.fault), seed);
    const bool garbled = faults.settings.has(camsim::app::FaultKind::garble) || options.fault == camsim::Fault::garbage;
    const bool paced = (seed & 1u) != 0;
    const bool overIp = (seed & 2u) != 0;
    camsim::ChainOptions chainOptions = options;
    chainOptions.replyDelayMs = paced ? 0 : options.replyDelayMs;
    camsim::Chain chain(chainOptions);
    camsim::app::FaultStage stage(faults, chain, [](std::uint64_t) { return std::string("pty"); },
                                  camsim::app::Pace(paced, seed), paced ? options.replyDelayMs : 0);
    camsim::app::Cards cards({1000u, options.replyDelayMs + (paced ? camsim::app::Pace::slowestMs : 0u)});
    std::uint32_t sequence = 0;
    faults.log.observe([&](camsim::app::FaultKind kind, std::string_view controller) {
        cards.of(std::string(controller)).noteFault(camsim::app::faultName(kind));
    });
    visca::FrameSplitter stream;
    std::vector<camsim::TimedReply> out;
    std::uint64_t now = 0;
    std::uint64_t lastOut = 0;
    const auto drain = [&] {
        out.clear();
        stage.takeDue(now, out);
        for (camsim::TimedReply &r : out) {
            if (r.atMs > now || r.atMs < lastOut) {
                fail("a reply out of its moment's order", r.message.view());
            }
            lastOut = r.atMs;
            if (faults.settings.has(camsim::app::FaultKind::garble) && faults.chance.happens(faults.settings.garblePpm)) {
                camsim::app::garbleOne(r.message, faults.chance);
            }
            const auto v = r.message.view();
            if (v.empty() || v.size() > visca::messageLimit || (!garbled && v.back() != visca::terminator)) {
                fail("the stage gave a reply that is not one whole message", v);
            }
            if (!r.unasked) {
                cards.reply(now, "pty", r);
            } else {
                cards.unasked(now, "pty", r.from);
            }
        }
        cards.idle(now, chain);
    };
    stage.start(now, 0);
    for (std::size_t i = 3; i < input.size(); ++i) {
        const auto cut = stream.push(input[i]);
        if (!cut) {
            continue;
        }
        const camsim::app::Delivered d = stage.receive(now, cut->view(), 0);
        if (!d.dropped) {
            camsim::app::Via via;
            via.faultAnswered = d.faultAnswered;
            via.refusal = d.refusal;
            via.overIp = overIp;
            if (overIp) {
                via.header = camsim::app::IpHeader{sequence++, "01 00"};
            }
            via.copy = (cut->bytes[0] & 0x0F) == 0x0F; // now and then taken for a copy a fault made
            cards.message(now, "pty", cut->view(), cut->total, d.decoded, d.answered, chain, via);
        }
        drain();
        now += std::uint64_t{cut->bytes[0]} * 13;
        drain();
    }
    now += 3'600'000;
    drain();
    cards.stopped(now, chain);
    if (stage.nextEventMs() && options.fault != camsim::Fault::silent) {
        fail("the stage still owes replies after an hour", {});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // An exact-size copy, so that ASan sees any read past the end.
    std::vector<std::uint8_t> input(data, data + size);
    checkDatagram(input);
    const std::uint8_t setup = size > 0 ? input[0] : 0;
    camsim::ChainOptions options;
    options.cameras = static_cast<std::uint8_t>((setup & 0x07) == 0 ? 1 : (setup & 0x07));
    options.fault = static_cast<camsim::Fault>(((setup >> 3) & 0x07) % 5);
    options.replyDelayMs = (setup & 0x40) != 0 ? 350 : 0;
    if ((setup & 0x80) != 0) {
        throughTheStage(input, options);
        return 0;
    }
    const bool garbage = options.fault == camsim::Fault::garbage;
    camsim::Chain chain(options);
    visca::FrameSplitter stream;
    std::vector<std::uint8_t> line;
    std::vector<visca::Message> sent;
    std::uint64_t now = 0;
    camsim::app::Cards cards({0u, options.replyDelayMs});
    const std::string controller = "pty";
    std::uint64_t messages = 0;
    std::uint64_t answers = 0;
    const auto drain = [&] {
        while (const auto r = chain.takeDue(now)) {
            checkReply(*r, garbage, line, sent);
            cards.reply(now, controller, *r);
            ++answers;
        }
        cards.idle(now, chain);
    };
    for (std::size_t i = 1; i < input.size(); ++i) {
        const auto cut = stream.push(input[i]);
        if (!cut) {
            continue;
        }
        const std::uint64_t before = chain.unanswered();
        const visca::Decoded decoded = chain.receive(now, cut->view());
        (void)visca::describe(decoded);
        cards.message(now, controller, cut->view(), cut->total, decoded, chain.unanswered() == before, chain);
        ++messages;
        drain();
        now += std::uint64_t{cut->bytes[0]} * 13;
        drain();
    }
    now += 3'600'000; // every travel job arrives within an hour
    drain();
    cards.stopped(now, chain);
    // A message breaks at most two rules as it comes (its own and
    // before-ack), a reply one and leaves a refused command to be charged
    // once more, the end one and a refused command for each camera.
    if (!cards.cards().empty() && cards.cards().front().timesBroken() > 2 * messages + 2 * answers + 8) {
        fail("the report card counts more than it saw", {});
    }
    for (const camsim::CameraModel &camera : chain.cameras()) {
        if (camera.busySockets() > camsim::socketCount) {
            fail("more busy sockets than the camera has", {});
        }
        const camsim::Position p = camera.position();
        if (p.pan < camsim::panMin || p.pan > camsim::panMax || p.tilt < camsim::tiltMin ||
            p.tilt > camsim::tiltMax || p.zoom < camsim::zoomMin || p.zoom > camsim::zoomMax ||
            p.focus < camsim::focusMin || p.focus > camsim::focusMax) {
            fail("a position past its limit", {});
        }
    }
    if (chain.nextEventMs() && !garbage && options.fault != camsim::Fault::silent) {
        fail("replies still owed after an hour", {});
    }
    // The controller's side: the reply stream gives back each reply whole.
    visca::FrameSplitter replies{visca::FrameSplitter::Overlong::cutLong};
    std::size_t index = 0;
    for (const std::uint8_t byte : line) {
        if (const auto m = replies.push(byte)) {
            if (index >= sent.size() || m->length != sent[index].length ||
                std::memcmp(m->bytes.data(), sent[index].bytes.data(), m->length) != 0) {
                fail("the reply stream cut the replies differently", m->view());
            }
            ++index;
        }
    }
    if (index != sent.size()) {
        fail("the reply stream lost a reply", {});
    }
    return 0;
}
