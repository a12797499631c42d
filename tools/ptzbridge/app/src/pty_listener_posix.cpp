// A pseudo-terminal for a serial controller: the bridge holds the master
// side (ptyio/pseudo_terminal.h), and whoever opens the slave side, as it
// would a serial device, is one controller with a byte stream of raw VISCA.
//
// The bridge keeps no descriptor of the slave side open, so that the master
// sees a hang-up while nobody has the slave open: a controller that closes
// the pty has gone, as a TCP connection that closes has, and the sockets it
// owned are its no more. The pty itself stays, and the next program to open
// it is a new controller. A hang-up cannot be waited on (the master is
// readable for as long as it lasts), so a pty nobody holds is looked at once
// each turn of the loop instead: a controller that opens it is seen within
// the loop's longest wait, and what it wrote meanwhile waits in the pty.
// What was written for a controller that has gone and that it never read
// is dropped, not read by the next one as its own.
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "listeners.h"
#include "ptyio/pseudo_terminal.h"
#include "syserror/syserror.h"

namespace ptzbridge::app {
namespace {

// At most this many reads per wait, so that a flood cannot hold the loop.
constexpr int readsPerWait = 64;

class PtyListener final : public Listener {
public:
    explicit PtyListener(std::uint8_t camera) : camera_(camera) {}

    bool open(const ListenEndpoint &e, std::string &error) {
        if (!pty_.open(9600, e.link.empty() ? std::nullopt : std::optional(e.link), error)) {
            return false;
        }
        pty_.releaseSlave();
        // netio waits on descriptors with poll, which takes a pty's master
        // as well as a socket: a duplicate of it, owned by a Socket, joins
        // the loop's wait.
        const int watched = ::fcntl(pty_.master(), F_DUPFD_CLOEXEC, 0);
        if (watched < 0) {
            error = "cannot watch " + pty_.path() + ": " + syserror::systemErrorText(errno);
            return false;
        }
        watch_ = netio::Socket::adopt(watched);
        return true;
    }

    std::string where() const override {
        return "pty " + pty_.path() + (pty_.link() ? " (link " + *pty_.link() + ")" : "");
    }
    std::uint16_t port() const override { return 0; }
    std::string path() const override { return pty_.path(); }

    void watches(route::Router &router, std::vector<netio::Watch> &out) override {
        watched_ = state_ != State::free;
        if (watched_) {
            const auto *box = state_ == State::held ? router.outbox(id_) : nullptr;
            out.push_back({&watch_, !tail_.empty() || (box != nullptr && !box->empty())});
        }
    }

    void serve(route::Router &router, const std::vector<netio::Readiness> &ready, std::size_t first,
               std::uint64_t nowMs, std::vector<Notice> &notices) override {
        if (state_ == State::free) {
            if (hungUp()) {
                return;
            }
            arrive(router, notices);
        } else if (!watched_ || first >= ready.size() || !ready[first].readable) {
            return;
        }
        read(router, nowMs, notices);
    }

    void flush(route::Router &router, std::vector<Notice> &notices) override {
        if (state_ != State::held) {
            return;
        }
        auto *box = router.outbox(id_);
        while (true) {
            if (tail_.empty()) {
                if (box == nullptr || box->empty()) {
                    return;
                }
                tail_ = std::move(box->front());
                box->pop_front();
            }
            const ssize_t n = ::write(pty_.master(), tail_.data(), tail_.size());
            if (n < 0) {
                if (errno != EAGAIN && errno != EINTR) {
                    letGo(router, errno == EIO ? "hung up" : syserror::systemErrorText(errno), notices);
                }
                return; // full: the rest waits in the router's outbox
            }
            tail_.erase(tail_.begin(), tail_.begin() + n);
            if (!tail_.empty()) {
                return;
            }
        }
    }

private:
    // free: nobody has the slave open; held: a controller has; refused: a
    // program has it open, but the bridge had no room for it when it came.
    enum class State : std::uint8_t { free, held, refused };

    bool hungUp() const {
        pollfd p{pty_.master(), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
    }

    void arrive(route::Router &router, std::vector<Notice> &notices) {
        const std::string name = "pty " + pty_.path();
        std::string why;
        const auto id = router.add({route::Framing::stream, camera_, name, true}, why);
        if (!id) {
            notices.push_back({"refused", name, why + "; what it writes is dropped until it closes the pty",
                               std::nullopt});
            state_ = State::refused;
            return;
        }
        id_ = *id;
        state_ = State::held;
        notices.push_back({"connected", name, "on " + where(), std::nullopt});
    }

    void letGo(route::Router &router, std::string why, std::vector<Notice> &notices) {
        if (state_ == State::held) {
            const route::Counts *counts = router.counts(id_);
            notices.push_back({"disconnected", "pty " + pty_.path(), std::move(why),
                               counts != nullptr ? std::optional(*counts) : std::nullopt});
            router.remove(id_);
        }
        // Replies written for it that it never read are not the next one's.
        pty_.dropUnread();
        tail_.clear();
        state_ = State::free;
    }

    void read(route::Router &router, std::uint64_t nowMs, std::vector<Notice> &notices) {
        std::uint8_t buffer[512];
        for (int i = 0; i < readsPerWait; ++i) {
            const ssize_t n = ::read(pty_.master(), buffer, sizeof buffer);
            if (n < 0) {
                // EIO once the last program holding the slave has closed it,
                // after everything it wrote has been read.
                if (errno != EAGAIN && errno != EINTR) {
                    letGo(router, errno == EIO ? "hung up" : syserror::systemErrorText(errno), notices);
                }
                return;
            }
            if (n == 0) {
                return;
            }
            if (state_ == State::held) {
                router.fromController(id_, std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)),
                                      nowMs);
            }
        }
    }

    ptyio::PseudoTerminal pty_;
    netio::Socket watch_;
    std::uint8_t camera_;
    State state_ = State::free;
    bool watched_ = false;
    route::ControllerId id_ = 0;
    std::vector<std::uint8_t> tail_; // the part of a reply the pty did not take
};

} // namespace

std::unique_ptr<Listener> openPtyListener(const ListenEndpoint &endpoint, std::string &error) {
    auto listener = std::make_unique<PtyListener>(endpoint.camera);
    if (!listener->open(endpoint, error)) {
        return nullptr;
    }
    return listener;
}

} // namespace ptzbridge::app
