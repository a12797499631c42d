/*
 * Takes controllers in over TCP and UDP and moves bytes between their sockets and the router.
 * openListener binds the endpoint and picks the class; after that, watches collects the sockets to
 * wait on, serve reads the ready ones into the router, and flush sends what the router's outboxes
 * hold. serve finds its readiness by position, starting at first, so a listener's clients must
 * stay as they were between watches and serve. Arrivals, refusals, errors and departures are
 * passed back as notices.
 */
#include "listeners.h"

#include <algorithm>
#include <set>
#include <utility>

namespace ptzbridge::app {
namespace {

using route::ControllerId;
using route::Framing;

// At most this many datagrams or reads per socket and wait, so that one
// busy controller cannot hold the loop.
constexpr int readsPerWait = 64;

// An accepted connection is one controller in the router, and letGo removes it from both places.
// In the watch list the listening socket comes first and client k follows at first + 1 + k.
class TcpListener final : public Listener {
public:
    TcpListener(netio::Socket socket, std::uint8_t camera) : listener_(std::move(socket)), camera_(camera) {}

    std::string where() const override { return "tcp " + netio::formatAddress(listener_.localAddress()); }
    std::uint16_t port() const override { return listener_.localAddress().port; }

    void watches(route::Router &router, std::vector<netio::Watch> &out) override {
        out.push_back({&listener_, false});
        for (Client &c : clients_) {
            const auto *box = router.outbox(c.id);
            // Writing is watched only while something waits to go; an idle socket is nearly always
            // writable and would end the wait at once. The pointers lead into clients_, so they
            // hold only until a client is added or removed.
            out.push_back({&c.socket, !c.tail.empty() || (box != nullptr && !box->empty())});
        }
    }

    void serve(route::Router &router, const std::vector<netio::Readiness> &ready, std::size_t first,
               std::uint64_t nowMs, std::vector<Notice> &notices) override {
        // From the last, so that letting one go leaves the ones before it in place.
        for (std::size_t i = clients_.size(); i > 0; --i) {
            // With first = 3 and two clients, i = 2 is clients_[1] at ready[5], and i = 1 is
            // clients_[0] at ready[4].
            if (first + i < ready.size() && ready[first + i].readable) {
                read(router, i - 1, nowMs, notices);
            }
        }
        // Accepting comes after the reads, since it appends a client that has no entry in ready.
        if (ready[first].readable) {
            accept(router, notices);
        }
    }

    void flush(route::Router &router, std::vector<Notice> &notices) override {
        for (std::size_t i = clients_.size(); i > 0; --i) {
            send(router, i - 1, notices);
        }
    }

private:
    struct Client {
        netio::Socket socket;
        ControllerId id = 0;
        std::string name;
        std::vector<std::uint8_t> tail; // the part of a reply the socket did not take
    };

    // The counts and the name are copied into the notice before remove and erase, as they cannot
    // be looked up afterwards. The caller's Client reference and index are no longer good after
    // this, so read and send return at once.
    void letGo(route::Router &router, std::size_t index, std::string why, std::vector<Notice> &notices) {
        const route::Counts *counts = router.counts(clients_[index].id);
        notices.push_back({"disconnected", clients_[index].name, std::move(why),
                           counts != nullptr ? std::optional(*counts) : std::nullopt});
        router.remove(clients_[index].id);
        clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
    }

    void accept(route::Router &router, std::vector<Notice> &notices) {
        netio::Address peer;
        std::string error;
        netio::Socket s = netio::acceptTcp(listener_, peer, error);
        if (!s.valid()) {
            notices.push_back({"error", where(), error, std::nullopt});
            return;
        }
        const std::string name = "tcp " + netio::formatAddress(peer);
        std::string why;
        const auto id = router.add({Framing::stream, camera_, name}, why);
        if (!id) {
            notices.push_back({"refused", name, why, std::nullopt});
            return; // closed as it goes
        }
        // Without this, a controller that does not read its replies could hold the whole loop in
        // send.
        netio::setNonBlocking(s);
        notices.push_back({"connected", name, "on " + where(), std::nullopt});
        clients_.push_back({std::move(s), *id, name, {}});
    }

    void read(route::Router &router, std::size_t index, std::uint64_t nowMs, std::vector<Notice> &notices) {
        Client &c = clients_[index];
        std::uint8_t buffer[512];
        std::string error;
        const std::ptrdiff_t n = netio::receiveSome(c.socket, buffer, error);
        // 0 means the peer closed the connection, below 0 a failure. At most 512 bytes are read
        // per wait; what is left keeps the socket readable for the next one.
        if (n <= 0) {
            letGo(router, index, n < 0 ? error : "closed", notices);
            return;
        }
        router.fromController(c.id, std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)), nowMs);
    }

    void send(route::Router &router, std::size_t index, std::vector<Notice> &notices) {
        Client &c = clients_[index];
        auto *box = router.outbox(c.id);
        std::string error;
        while (true) {
            // A reply leaves the outbox once it is begun, and tail must go out completely before
            // the next, or two replies would be mixed on the stream. If the socket takes 4 bytes
            // of 10, the other 6 stay in tail and go first at the next flush.
            if (c.tail.empty()) {
                if (box == nullptr || box->empty()) {
                    return;
                }
                c.tail = std::move(box->front());
                box->pop_front();
            }
            const std::ptrdiff_t n = netio::sendSome(c.socket, c.tail, error);
            if (n < 0) {
                letGo(router, index, error, notices);
                return;
            }
            c.tail.erase(c.tail.begin(), c.tail.begin() + n);
            if (!c.tail.empty()) {
                return; // the socket is full: the rest waits in the router's outbox
            }
        }
    }

    netio::Socket listener_;
    std::uint8_t camera_;
    std::vector<Client> clients_;
};

// The controllers share one socket and are told apart by sender address, the key of peers_. A peer
// is made by its first datagram and leaves when makeRoom picks it or flush finds that the router
// has no outbox for it.
class UdpListener final : public Listener {
public:
    UdpListener(netio::Socket socket, std::uint8_t camera, std::string kind, std::uint64_t idleAfterMs)
        : socket_(std::move(socket)), camera_(camera), kind_(std::move(kind)), idleAfterMs_(idleAfterMs) {}

    std::string where() const override { return kind_ + " " + netio::formatAddress(socket_.localAddress()); }
    std::uint16_t port() const override { return socket_.localAddress().port; }

    void watches(route::Router &, std::vector<netio::Watch> &out) override { out.push_back({&socket_, false}); }

    void serve(route::Router &router, const std::vector<netio::Readiness> &ready, std::size_t first,
               std::uint64_t nowMs, std::vector<Notice> &notices) override {
        bool readable = ready[first].readable;
        for (int i = 0; readable && i < readsPerWait; ++i) {
            take(router, nowMs, notices);
            netio::Socket *const sockets[] = {&socket_};
            std::vector<bool> again;
            std::string error;
            // A wait of 0 ms asks whether more is queued; if the wait fails, the round ends
            // without looking at again[0].
            readable = netio::waitReadable(sockets, 0, again, error) && again[0];
        }
    }

    void flush(route::Router &router, std::vector<Notice> &notices) override {
        for (auto it = peers_.begin(); it != peers_.end();) {
            auto *box = router.outbox(it->second.id);
            if (box == nullptr) {
                it = peers_.erase(it);
                continue;
            }
            std::string error;
            while (!box->empty()) {
                // A datagram the system will not take now is lost, as on the network.
                if (!netio::sendTo(socket_, it->second.address, box->front(), error)) {
                    notices.push_back({"error", it->second.name, error, std::nullopt});
                }
                // Dropped whether it was sent or not, so the loop ends and old replies do not pile
                // up.
                box->pop_front();
            }
            ++it;
        }
    }

private:
    struct Peer {
        netio::Address address;
        ControllerId id = 0;
        std::string name;
        std::uint64_t lastHeardMs = 0;
    };

    // A UDP controller never says it has gone, and one that starts again
    // comes from a new port: when the bridge is full, the one of this
    // endpoint silent the longest, past idleAfterMs, makes room.
    bool makeRoom(route::Router &router, std::uint64_t nowMs, const std::string &newcomer,
                  std::vector<Notice> &notices) {
        auto silent = peers_.end();
        for (auto it = peers_.begin(); it != peers_.end(); ++it) {
            if (silent == peers_.end() || it->second.lastHeardMs < silent->second.lastHeardMs) {
                silent = it;
            }
        }
        // std::min keeps the unsigned difference from wrapping if a peer was heard after nowMs: it
        // becomes 0, not a huge time. With idleAfterMs_ at 60000, a peer last heard at 5000 gives
        // way at 70000, silent for 65 s.
        if (silent == peers_.end() || nowMs - std::min(nowMs, silent->second.lastHeardMs) < idleAfterMs_) {
            return false;
        }
        const Peer &p = silent->second;
        const route::Counts *counts = router.counts(p.id);
        // p refers into peers_, so the notice is built before the entry is erased.
        notices.push_back({"disconnected", p.name,
                           "silent for " + std::to_string((nowMs - p.lastHeardMs) / 1000) + " s, its place taken by " +
                               newcomer,
                           counts != nullptr ? std::optional(*counts) : std::nullopt});
        router.remove(p.id);
        peers_.erase(silent);
        return true;
    }

    void take(route::Router &router, std::uint64_t nowMs, std::vector<Notice> &notices) {
        std::uint8_t buffer[2048];
        netio::Address from;
        std::string error;
        const std::ptrdiff_t n = netio::receiveFrom(socket_, buffer, from, error);
        // 0 bytes is an empty datagram, not a close as on TCP, and goes on to the router.
        if (n < 0) {
            notices.push_back({"error", where(), error, std::nullopt});
            return;
        }
        const std::string key = netio::formatAddress(from);
        auto it = peers_.find(key);
        if (it == peers_.end()) {
            const std::string name = kind_ + " " + key;
            std::string why;
            auto id = router.add({Framing::datagram, camera_, name}, why);
            // The router is asked again only when a place was freed.
            if (!id && makeRoom(router, nowMs, name, notices)) {
                id = router.add({Framing::datagram, camera_, name}, why);
            }
            if (!id) {
                // Said once for each sender, of the last few hundred.
                if (refused_.size() >= mostRemembered) {
                    refused_.clear();
                }
                if (refused_.insert(key).second) {
                    notices.push_back({"refused", name, why, std::nullopt});
                }
                return;
            }
            notices.push_back({"connected", name, "on " + where(), std::nullopt});
            it = peers_.emplace(key, Peer{from, *id, name, nowMs}).first;
        }
        it->second.lastHeardMs = nowMs;
        // A datagram longer than the buffer is cut; the router counts it as a bad one.
        const std::size_t size = std::min(static_cast<std::size_t>(n), sizeof buffer);
        router.fromController(it->second.id, std::span<const std::uint8_t>(buffer, size), nowMs);
    }

    netio::Socket socket_;
    std::uint8_t camera_;
    std::string kind_;
    std::uint64_t idleAfterMs_;
    std::map<std::string, Peer> peers_;
    std::set<std::string> refused_;
    static constexpr std::size_t mostRemembered = 256;
};

} // namespace

std::unique_ptr<Listener> openListener(const ListenEndpoint &e, std::uint64_t idleAfterMs, std::string &error) {
    if (e.kind == ListenKind::pty) {
        return openPtyListener(e, error);
    }
    netio::Address address;
    if (!netio::startup(error) || !netio::resolve(e.host, e.port, address, error)) {
        return nullptr;
    }
    if (e.kind == ListenKind::tcp) {
        netio::Socket s = netio::listenTcp(address, error);
        if (!s.valid()) {
            return nullptr;
        }
        return std::make_unique<TcpListener>(std::move(s), e.camera);
    }
    netio::Socket s = netio::bindUdp(address, error);
    if (!s.valid()) {
        return nullptr;
    }
    netio::setNonBlocking(s);
    // The two kinds differ here only in the prefix, which ends up in where() and in controller
    // names. idleAfterMs goes to UDP alone, as a TCP connection can tell that it has closed.
    return std::make_unique<UdpListener>(std::move(s), e.camera, e.kind == ListenKind::udp ? "udp" : "udp-bare",
                                         idleAfterMs);
}

} // namespace ptzbridge::app
