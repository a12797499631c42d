// Raw VISCA bytes over TCP, as a serial device server offers them. Several
// controllers may connect; each one's replies go back on its connection.
#include "visca/frame.h"
#include "endpoint.h"
#include "netio/socket.h"

namespace camsim::app {
namespace {

// Turns the byte streams of several TCP connections into VISCA messages and carries replies back.
// After open, wait watches the listener and the clients together; read cuts bytes into messages
// tagged with the connection's id, and send finds the socket by that id. Trouble on one connection
// becomes a note, while a failed waitReadable makes wait return false.
class TcpEndpoint final : public Endpoint {
public:
    static constexpr std::size_t mostClients = 8;

    bool open(const Options &o, std::string &error) {
        netio::Address address;
        if (!netio::startup(error) || !netio::resolve(o.host, o.port, address, error)) {
            return false;
        }
        listener_ = netio::listenTcp(address, error);
        return listener_.valid();
    }

    std::string where() const override { return "tcp " + netio::formatAddress(listener_.localAddress()); }

    bool wait(int timeoutMs, std::vector<Incoming> &in, Notes &notes, std::string &error) override {
        std::vector<netio::Socket *> sockets{&listener_};
        for (Client &c : clients_) {
            sockets.push_back(&c.socket);
        }
        std::vector<bool> ready;
        if (!netio::waitReadable(sockets, timeoutMs, ready, error)) {
            return false;
        }
        // ready[0] belongs to the listener, so clients_[k] has its flag at ready[k + 1]. The loop
        // runs downwards because read may erase its client: erasing index 2 shifts only clients
        // already handled.
        for (std::size_t i = clients_.size(); i > 0; --i) {
            if (ready[i]) {
                read(i - 1, in, notes);
            }
        }
        // Left until after the reads, so a client that closed in this pass has already given up
        // its place.
        if (ready[0]) {
            accept(notes);
        }
        return true;
    }

    void send(const TimedReply &reply, Notes &notes) override {
        for (Client &c : clients_) {
            // Ids come from a counter, not from list positions, so an erase leaves the other tags
            // valid; a reply whose client has gone matches nothing and is discarded.
            if (c.id == reply.tag) {
                std::string error;
                if (!netio::sendAll(c.socket, reply.message.view(), error)) {
                    notes.add(netio::formatAddress(c.peer) + ": " + error);
                }
                return;
            }
        }
    }

private:
    struct Client {
        netio::Socket socket;
        netio::Address peer;
        std::uint64_t id = 0;
        visca::FrameSplitter stream;
    };

    void accept(Notes &notes) {
        netio::Address peer;
        std::string error;
        netio::Socket s = netio::acceptTcp(listener_, peer, error);
        if (!s.valid()) {
            notes.add(error);
            return;
        }
        if (clients_.size() == mostClients) {
            notes.add("connection from " + netio::formatAddress(peer) + " refused: " +
                      std::to_string(mostClients) + " controllers connected already");
            return;
        }
        notes.add("connection from " + netio::formatAddress(peer));
        clients_.push_back({std::move(s), peer, ++lastId_, {}});
    }

    void read(std::size_t index, std::vector<Incoming> &in, Notes &notes) {
        Client &c = clients_[index];
        std::uint8_t buffer[512];
        std::string error;
        const std::ptrdiff_t n = netio::receiveSome(c.socket, buffer, error);
        // 0 means the controller closed, below 0 an error. The note is written before the erase
        // because c refers into clients_.
        if (n <= 0) {
            notes.add("connection from " + netio::formatAddress(c.peer) + " closed" +
                      (n < 0 ? ": " + error : ""));
            clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
            return;
        }
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            // Each client keeps its own splitter, so a message begun in one read can end in a
            // later one, and one read can yield several.
            if (auto cut = c.stream.push(buffer[i])) {
                const auto v = cut->view();
                in.push_back({{v.begin(), v.end()}, c.id});
            }
        }
    }

    netio::Socket listener_;
    std::vector<Client> clients_;
    std::uint64_t lastId_ = 0;
};

} // namespace

std::unique_ptr<Endpoint> openTcp(const Options &options, std::string &error) {
    auto endpoint = std::make_unique<TcpEndpoint>();
    if (!endpoint->open(options, error)) {
        return nullptr;
    }
    return endpoint;
}

} // namespace camsim::app
