// VISCA over IP's socket: datagrams in and out with the network's faults,
// and the senders it knows (udp_endpoint.h).
#include "udp_endpoint.h"

#include <algorithm>

#include "camsim_app/fault_stage.h"
#include "visca/frame.h"

namespace camsim::app {
namespace udp {

// Prepares the socket, with the library's startup run before resolving because the || stops at the
// first failure. The profile settles how many senders fit: 5 for an IP camera, after which new
// ones are refused, otherwise mostPeers, where peerIndex reuses a slot instead. A false return
// leaves the reason to the netio call that failed.
bool UdpEndpoint::open(const Options &options, const Listen &o, std::string &error) {
    strict_ = options.strictSequence;
    const Profile profile = profileOf(options);
    rawPort_ = profile == Profile::rawPort;
    mostControllers_ = profile == Profile::ipCamera ? ipCameraControllers : mostPeers;
    netio::Address address;
    if (!netio::startup(error) || !netio::resolve(o.host, o.port, address, error)) {
        return false;
    }
    socket_ = netio::bindUdp(address, error);
    return socket_.valid();
}

Controller UdpEndpoint::controller(std::uint64_t tag) const {
    const Route route = routeOf(tag);
    // A tag has only eight bits for the slot, so refusedPeer packed into one comes back as 255.
    // With at most 64 slots, this test catches it before peers_ is indexed.
    if (route.peer >= peers_.size()) {
        return {"udp sender " + std::to_string(route.peer), {}, {}, {}, true};
    }
    const netio::Address &a = peers_[route.peer].address;
    Controller c{"udp " + netio::formatAddress(a), a.port, std::nullopt, std::nullopt, true};
    // A bare message carried no header, so its sequence and payload type stay empty rather than
    // showing the zeros in the route.
    if (!route.bare) {
        c.sequence = route.sequence;
        c.payloadType = typeText(route.type);
    }
    return c;
}

bool UdpEndpoint::wait(int timeoutMs, std::vector<Incoming> &in, Notes &notes, std::string &error) {
    netio::Socket *const sockets[] = {&socket_};
    // Only the first pass may sleep, and no longer than until a held datagram falls due; later
    // passes poll with 0 and take what has already arrived. The limit of 64 keeps a steady stream
    // of datagrams from holding the loop here.
    for (int i = 0; i < datagramsPerWait; ++i) {
        std::vector<bool> ready;
        if (!netio::waitReadable(sockets, i == 0 ? std::min(timeoutMs, msUntilHeld()) : 0, ready, error)) {
            return false;
        }
        if (!ready[0]) {
            break;
        }
        take(in, notes);
    }
    // Comes after the reads, so that a datagram already waiting in the socket can still overtake
    // the held one before its time runs out.
    releaseHeld(in, notes);
    return true;
}

void UdpEndpoint::send(std::span<TimedReply> replies, Notes &notes) {
    for (TimedReply &r : replies) {
        const Route route = routeOf(r.tag);
        if (route.peer >= peers_.size()) {
            continue;
        }
        Peer &peer = peers_[route.peer];
        // Marks the sender's last message as finished once its completion or error goes out; other
        // reply kinds leave it open, and done is never cleared here. Replies to a copy made by the
        // duplicate fault don't count, nor do replies to a message that is no longer the last one
        // taken.
        if (!route.bare && !route.copy && peer.last && peer.last->sequence == route.sequence) {
            const visca::Reply reply = visca::decodeReply(r.message.view());
            peer.last->done = peer.last->done || reply.kind == visca::ReplyKind::completion ||
                              reply.kind == visca::ReplyKind::error;
        }
        if (route.bare) {
            // The marks are added to those the reply already has, so faults met on the way out
            // join the ones recorded earlier.
            r.marks |= sendTo(peer.address, r.message.view(), notes);
        } else {
            r.marks |= sendTo(peer.address,
                              ip::encodeDatagram(ip::PayloadType::reply, route.sequence, r.message.view()), notes);
        }
    }
}

// Slots and addresses stay, so tags given out before the restart still find their sender; only the
// order and the memory of the last message go.
void UdpEndpoint::restarted() {
    for (Peer &p : peers_) {
        p.sequence.reset();
        p.last.reset();
    }
}

void UdpEndpoint::notTaken(std::uint64_t tag) {
    const Route route = routeOf(tag);
    if (route.bare || route.peer >= peers_.size()) {
        return;
    }
    Peer &p = peers_[route.peer];
    // If the sender has had a later message accepted since, the order has moved on and is left
    // alone.
    if (p.last && p.last->sequence == route.sequence) {
        p.sequence.reset();
        if (p.last->expectedBefore) {
            // Accepting the number before the expected one puts the order back: with 7 expected
            // before, 6 is accepted and 7 is next again. Without an earlier expectation the check
            // stays freshly reset.
            p.sequence.accept(*p.last->expectedBefore - 1u); // unsigned: 0 wraps to FFFFFFFF
        }
        // Forgotten so that the re-send is not taken for a repeat of a message already accepted.
        p.last.reset();
    }
}

std::uint64_t UdpEndpoint::nowMs() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
}

// The random source is asked only when the fault is switched on.
bool UdpEndpoint::chance(FaultKind kind, std::uint32_t ppm) {
    return faults_.settings.has(kind) && faults_.chance.happens(ppm);
}

// Time left for the older of the two held datagrams. One held since 100 ms with the clock at 112
// gives 100 + 20 - 112 = 8; one already due gives 0. With nothing held the result is so large that
// the caller's own timeout decides.
int UdpEndpoint::msUntilHeld() const {
    std::optional<std::uint64_t> since;
    for (const std::optional<Held> *held : {&heldIn_, &heldOut_}) {
        if (*held && (!since || (*held)->sinceMs < *since)) {
            since = (*held)->sinceMs;
        }
    }
    if (!since) {
        return 1 << 30;
    }
    const std::uint64_t now = nowMs();
    return *since + holdMs <= now ? 0 : static_cast<int>(*since + holdMs - now);
}

// Each slot is emptied before its datagram moves on, since handling an incoming one may send an
// answer that uses heldOut_. Nothing overtook these datagrams, so the incoming one is handled
// without the reordered mark. The outgoing one goes straight to transmit, because its faults were
// already drawn in sendTo.
void UdpEndpoint::releaseHeld(std::vector<Incoming> &in, Notes &notes) {
    const std::uint64_t now = nowMs();
    if (heldIn_ && heldIn_->sinceMs + holdMs <= now) {
        const Datagram d = std::move(heldIn_->datagram);
        heldIn_.reset();
        handle(d.bytes, d.peer, in, notes);
    }
    if (heldOut_ && heldOut_->sinceMs + holdMs <= now) {
        const Datagram d = std::move(heldOut_->datagram);
        heldOut_.reset();
        transmit(d, notes);
    }
}

void UdpEndpoint::take(std::vector<Incoming> &in, Notes &notes) {
    std::uint8_t buffer[1024];
    netio::Address from;
    std::string error;
    const std::ptrdiff_t n = netio::receiveFrom(socket_, buffer, from, error);
    if (n < 0) {
        notes.add(error);
        return;
    }
    // A length above the buffer's means the datagram did not fit. It is dropped before the faults
    // and before peerIndex, so it takes no sender slot.
    if (static_cast<std::size_t>(n) > sizeof buffer) {
        drop(netio::formatAddress(from), std::to_string(n) + " bytes, longer than any message", notes);
        return;
    }
    const Datagram d{{buffer, buffer + n}, from};
    const std::uint32_t marks =
        onTheWay(heldIn_, d, from, [&](const Datagram &passed, Touched touched) {
            handle(passed.bytes, passed.peer, in, notes, touched);
        });
    if ((marks & markOf(FaultKind::loss)) != 0) {
        lostOnTheWay(d, notes);
    }
}

// Loss is drawn first, and a lost datagram does not release the one held back. Only one can be
// held per direction, whichever controllers are involved, so a datagram for one may release
// another's. With A held and B arriving with the duplicate fault, the order is B, B's copy, then
// A; all three are marked reordered, and only the second B is marked as a copy.
template <typename Pass>
std::uint32_t UdpEndpoint::onTheWay(std::optional<Held> &held, const Datagram &d, const netio::Address &who, Pass pass) {
    if (chance(FaultKind::loss, faults_.settings.lossPpm)) {
        met(FaultKind::loss, who);
        return markOf(FaultKind::loss);
    }
    if (!held && chance(FaultKind::reorder, faults_.settings.reorderPpm)) {
        met(FaultKind::reorder, who);
        held = Held{d, nowMs()};
        return markOf(FaultKind::reorder);
    }
    const bool twice = chance(FaultKind::duplicate, faults_.settings.duplicatePpm);
    // One that overtakes a datagram held back is as much out of place.
    const bool overtook = held.has_value();
    pass(d, Touched{false, overtook});
    std::uint32_t marks = 0;
    if (twice) {
        met(FaultKind::duplicate, who);
        pass(d, Touched{true, overtook});
        marks |= markOf(FaultKind::duplicate);
    }
    if (held) {
        const Datagram behind = std::move(held->datagram);
        held.reset();
        pass(behind, Touched{false, true});
    }
    return marks;
}

void UdpEndpoint::lostOnTheWay(const Datagram &d, Notes &notes) {
    const std::uint32_t peer = peerIndex(d.peer);
    if (peer == refusedPeer) {
        return;
    }
    // Set before decoding, so a lost datagram counts even when its header turns out to be bad.
    peers_[peer].lostIn = true;
    std::span<const std::uint8_t> message = d.bytes;
    Route route{peer, 0, true};
    if (!ip::isBareMessage(d.bytes)) {
        const ip::Datagram decoded = ip::decodeDatagram(d.bytes);
        if (decoded.fault != ip::DatagramFault::none) {
            return;
        }
        message = decoded.payload;
        route = {peer, decoded.header.sequence, false, decoded.header.type};
    }
    Incoming lost = incoming(message, tagOf(route));
    lost.marks = markOf(FaultKind::loss);
    // Goes to recordOnly instead of the incoming list, so the loss is recorded but the message is
    // not handed on as received.
    notes.recordOnly.push_back(std::move(lost));
}

std::uint32_t UdpEndpoint::sendTo(const netio::Address &to, std::span<const std::uint8_t> datagram, Notes &notes) {
    Datagram d{{datagram.begin(), datagram.end()}, to};
    std::uint32_t marks = 0;
    if (faults_.settings.has(FaultKind::replyPort)) {
        // Logged under the controller's real address, before the port in the copy is changed.
        met(FaultKind::replyPort, to);
        d.peer.port = faults_.settings.replyPort;
        marks |= markOf(FaultKind::replyPort);
    }
    return marks | onTheWay(heldOut_, d, to, [&](const Datagram &passed, Touched) { transmit(passed, notes); });
}

void UdpEndpoint::transmit(const Datagram &d, Notes &notes) {
    std::string error;
    if (!netio::sendTo(socket_, d.peer, d.bytes, error)) {
        notes.add(error);
    }
}

std::uint32_t UdpEndpoint::peerIndex(const netio::Address &address) {
    // A count rather than a clock time, so each call gives a distinct stamp and the sender heard
    // longest ago is never a tie.
    ++heard_;
    for (std::size_t i = 0; i < peers_.size(); ++i) {
        if (peers_[i].address == address) {
            peers_[i].heard = heard_;
            return static_cast<std::uint32_t>(i);
        }
    }
    // Applies only to a limit below mostPeers: with 5 slots taken a sixth address is refused,
    // while at the full 64 the code below reuses a slot.
    if (peers_.size() >= mostControllers_ && mostControllers_ < mostPeers) {
        return refusedPeer; // an IP camera takes so many controllers and no more
    }
    if (peers_.size() == mostPeers) {
        // The slot of the sender heard longest ago is reused; replies still
        // owed to it are lost, and its sequence number is expected afresh.
        // A sender still talking keeps its slot, however many come and go.
        const auto oldest = std::min_element(peers_.begin(), peers_.end(),
                                             [](const Peer &a, const Peer &b) { return a.heard < b.heard; });
        *oldest = Peer{address, {}, 0, std::nullopt, false, false, false, heard_};
        return static_cast<std::uint32_t>(oldest - peers_.begin());
    }
    peers_.push_back(Peer{address, {}, 0, std::nullopt, false, false, false, heard_});
    return static_cast<std::uint32_t>(peers_.size() - 1);
}

// Each datagram is counted, but an address is noted only the first time. Once 64 addresses are
// remembered, further new ones are counted without a note, which keeps both the list and the notes
// bounded.
void UdpEndpoint::refuseController(const netio::Address &from, Notes &notes) {
    ++dropped_;
    if (std::find(refusedControllers_.begin(), refusedControllers_.end(), from) == refusedControllers_.end() &&
        refusedControllers_.size() < mostPeers) {
        refusedControllers_.push_back(from);
        notes.add("datagram from " + netio::formatAddress(from) + " dropped: the camera takes " +
                  std::to_string(mostControllers_) + " controllers at once (ip-camera); further ones are counted");
    }
}

void UdpEndpoint::drop(const std::string &sender, const std::string &why, Notes &notes) {
    ++dropped_;
    notes.add("datagram from " + sender + " dropped: " + why);
}

void UdpEndpoint::refuse(const netio::Address &from, std::uint32_t sequence, std::span<const std::uint8_t> answer,
            const std::string &why, Notes &notes) {
    ++dropped_;
    notes.add("datagram from " + netio::formatAddress(from) + " refused: " + why + "; answered " +
              visca::hexBytes(answer));
    // The answer passes through sendTo like any reply, so it too can be lost, doubled, held back
    // or sent to another port.
    sendTo(from, ip::encodeDatagram(ip::PayloadType::controlReply, sequence, answer), notes);
}

} // namespace udp

// The endpoint keeps a reference to faults, which must therefore outlive it. On failure the
// half-opened endpoint is destroyed and null is returned.
std::unique_ptr<Endpoint> openUdp(const Options &options, const Listen &where, Faults &faults, std::string &error) {
    auto endpoint = std::make_unique<udp::UdpEndpoint>(faults);
    if (!endpoint->open(options, where, error)) {
        return nullptr;
    }
    return endpoint;
}

} // namespace camsim::app
