// Raw VISCA bytes over TCP, as a serial device server offers them. Several
// controllers may connect; each one's replies go back on its connection.
// Nothing here waits on one controller: replies queue per connection, at
// most 64 KiB of them, and leave as the socket takes them; a controller
// that stops reading is let go when its queue would overflow, and every
// other one (and the stop signal) is served meanwhile. With the
// disconnect-after fault a connection is closed once it has sent that many
// messages and their replies due at once have left.
#include <algorithm>
#include <chrono>

#include "visca/frame.h"
#include "camsim_app/admission.h"
#include "camsim_app/fault_stage.h"
#include "camsim_app/endpoint.h"
#include "netio/socket.h"

namespace camsim::app {
namespace {

class TcpEndpoint final : public Endpoint {
public:
    static constexpr std::size_t mostWaiting = 64 * 1024;
    // Small, so that the queue above, not the system, holds what a
    // controller has not read.
    static constexpr int sendBuffer = 16 * 1024;

    explicit TcpEndpoint(Faults &faults) : faults_(faults) {}

    bool open(const Listen &o, std::string &error) {
        netio::Address address;
        if (!netio::startup(error) || !netio::resolve(o.host, o.port, address, error)) {
            return false;
        }
        listener_ = netio::listenTcp(address, error);
        return listener_.valid();
    }

    std::string where() const override { return "tcp " + netio::formatAddress(listener_.localAddress()); }
    std::optional<std::uint16_t> port() const override { return listener_.localAddress().port; }

    Controller controller(std::uint64_t tag) const override {
        for (const Client &c : clients_) {
            if (c.id == tag) {
                return {nameOf(c), c.peer.port, {}, {}, false};
            }
        }
        return {"tcp connection " + std::to_string(tag), {}, {}, {}, false};
    }

    bool reaches(std::uint64_t tag) const override {
        return std::any_of(clients_.begin(), clients_.end(), [&](const Client &c) { return c.id == tag; });
    }

    bool wait(int timeoutMs, std::vector<Incoming> &in, Notes &notes, std::string &error) override {
        std::vector<netio::Watch> watches{{&listener_, false}};
        for (Client &c : clients_) {
            watches.push_back({&c.socket, !c.waiting.empty()});
        }
        std::vector<netio::Readiness> ready;
        if (!netio::waitReady(watches, timeoutMs, ready, error)) {
            return false;
        }
        // From the last, so that letting one go leaves the ones before it in place.
        for (std::size_t i = clients_.size(); i > 0; --i) {
            if (ready[i].writable && !flush(i - 1, notes)) {
                continue;
            }
            if (clients_[i - 1].closing && clients_[i - 1].waiting.empty() && !(owes && owes(clients_[i - 1].id))) {
                letGo(i - 1, "closed after " + std::to_string(clients_[i - 1].messages) + " messages (disconnect-after)",
                      notes);
                continue;
            }
            if (ready[i].readable) {
                read(i - 1, in, notes);
            }
        }
        if (ready[0].readable) {
            accept(notes);
        }
        return true;
    }

    void send(std::span<TimedReply> replies, Notes &notes) override {
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = clients_.size(); i > 0; --i) {
            Client &c = clients_[i - 1];
            bytes.clear();
            appendReplies(replies, c.id, bytes);
            if (bytes.empty()) {
                continue;
            }
            if (c.waiting.size() + bytes.size() > mostWaiting) {
                letGo(i - 1,
                      "disconnected: it does not read its replies (" + std::to_string(c.waiting.size()) +
                          " bytes waiting, 64 KiB at most)",
                      notes);
                continue;
            }
            c.waiting.insert(c.waiting.end(), bytes.begin(), bytes.end());
            flush(i - 1, notes);
        }
    }

    void away(bool away, bool booting, Notes &notes) override {
        if (away && booting) {
            resetConnections(notes);
        }
        refusing_ = away && booting;
    }

    void resetConnections(Notes &notes) override {
        for (std::size_t i = clients_.size(); i > 0; --i) {
            // camsim's doing, not the controller's leaving: no card hears of it.
            netio::resetOnClose(clients_[i - 1].socket);
            notes.add(connection(clients_[i - 1]) + " reset by camsim");
            clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i - 1));
        }
    }

private:
    struct Client {
        netio::Socket socket;
        netio::Address peer;
        std::uint64_t id = 0;
        visca::FrameSplitter stream;
        std::vector<std::uint8_t> waiting; // replies the socket has not taken yet
        std::uint64_t lastHeardMs = 0;
        std::uint32_t messages = 0;        // taken from it, for disconnect-after
        bool closing = false;              // closed once its replies have left
    };

    std::uint64_t nowMs() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
                .count());
    }

    static std::string connection(const Client &c) { return "connection from " + netio::formatAddress(c.peer); }
    static std::string nameOf(const Client &c) { return "tcp " + netio::formatAddress(c.peer); }

    void letGo(std::size_t index, const std::string &why, Notes &notes) {
        notes.add(connection(clients_[index]) + " " + why);
        notes.departed.push_back(nameOf(clients_[index]));
        clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
    }

    // Sends what the socket takes now; false when the connection failed and is gone.
    bool flush(std::size_t index, Notes &notes) {
        Client &c = clients_[index];
        std::string error;
        const std::ptrdiff_t n = netio::sendSome(c.socket, c.waiting, error);
        if (n < 0) {
            letGo(index, "closed: " + error, notes);
            return false;
        }
        c.waiting.erase(c.waiting.begin(), c.waiting.begin() + n);
        return true;
    }

    void accept(Notes &notes) {
        netio::Address peer;
        std::string error;
        netio::Socket s = netio::acceptTcp(listener_, peer, error);
        if (!s.valid()) {
            notes.add(error);
            return;
        }
        const std::uint64_t now = nowMs();
        std::vector<std::uint64_t> heard;
        for (const Client &c : clients_) {
            heard.push_back(c.lastHeardMs);
        }
        const Admission a = admit(heard, now);
        const std::string who = netio::formatAddress(peer);
        const std::string silent = std::to_string(a.silentMs / 1000) + " s";
        if (a.verdict == Verdict::refuse) {
            notes.add("connection from " + who + " refused: " + std::to_string(mostControllers) +
                      " controllers connected, none silent for over 60 s (the longest " + silent + ")");
            return;
        }
        if (a.verdict == Verdict::replace) {
            letGo(a.replaced, "disconnected: silent for " + silent + ", its place taken by " + who, notes);
        }
        if (refusing_) {
            netio::resetOnClose(s); // a camera that is booting takes no connection
            notes.add("connection from " + who + " reset: the camera is booting");
            notes.restarts.push_back("tcp " + who);
            return;
        }
        netio::setNonBlocking(s);
        netio::setSendBuffer(s, sendBuffer);
        notes.add("connection from " + who);
        clients_.push_back({std::move(s), peer, ++lastId_, {}, {}, now, 0, false});
    }

    void read(std::size_t index, std::vector<Incoming> &in, Notes &notes) {
        Client &c = clients_[index];
        std::uint8_t buffer[512];
        std::string error;
        const std::ptrdiff_t n = netio::receiveSome(c.socket, buffer, error);
        if (n <= 0) {
            letGo(index, "closed" + (n < 0 ? ": " + error : ""), notes);
            return;
        }
        c.lastHeardMs = nowMs();
        for (std::ptrdiff_t i = 0; i < n && !c.closing; ++i) {
            if (auto cut = c.stream.push(buffer[i])) {
                const Hearing hearing = hear(faults_, c.messages, nameOf(c));
                if (hearing != Hearing::deaf) {
                    const auto v = cut->view();
                    in.push_back({{v.begin(), v.end()}, c.id, cut->total, 0, 0});
                }
                c.closing = hearing != Hearing::heard;
            }
        }
    }

    Faults &faults_;
    netio::Socket listener_;
    std::vector<Client> clients_;
    std::uint64_t lastId_ = 0;
    bool refusing_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace

std::unique_ptr<Endpoint> openTcp(const Options &, const Listen &where, Faults &faults, std::string &error) {
    auto endpoint = std::make_unique<TcpEndpoint>(faults);
    if (!endpoint->open(where, error)) {
        return nullptr;
    }
    return endpoint;
}

} // namespace camsim::app
