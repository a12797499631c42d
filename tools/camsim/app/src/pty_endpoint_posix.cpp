// The pseudo-terminal endpoint: camsim holds the master side and one open
// descriptor of the slave side (ptyio/pseudo_terminal.h), so that
// controllers may come and go without the line hanging up. The slave starts
// raw at --baud 8N1, so that nothing echoes replies back as commands before
// a controller sets the line up.
// The line keeps the pace of --baud (paced_line.h): a message is taken when
// its last byte could have arrived, and replies leave byte by byte as the
// line carries them. The garble fault acts here, and the
// fault stage's disconnect-after is carried out as a line gone silent.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <limits>
#include <poll.h>
#include <unistd.h>

#include "visca/frame.h"
#include "camsim_app/fault_stage.h"
#include "camsim_app/paced_line.h"
#include "camsim_app/endpoint.h"
#include "ptyio/pseudo_terminal.h"
#include "syserror/syserror.h"

namespace camsim::app {
namespace {

class PtyEndpoint final : public Endpoint {
public:
    PtyEndpoint(Faults &faults, std::uint32_t baud) : faults_(faults), line_(baud) {}

    bool open(const Options &o, std::string &error) { return pty_.open(line_.baud(), o.link, error); }

    std::string where() const override {
        return "pty " + pty_.path() + (pty_.link() ? " (link " + *pty_.link() + ")" : "");
    }

    std::uint64_t fasterThanLine() const override { return line_.fasterThanLine(); }

    bool wait(int timeoutMs, std::vector<Incoming> &in, Notes &notes, std::string &error) override {
        pollfd p{pty_.master(), POLLIN, 0};
        // To the nanosecond when the pace sets the moment, not the next millisecond.
        const std::uint64_t waitNs = std::min<std::uint64_t>(std::uint64_t(std::max(timeoutMs, 0)) * 1'000'000,
                                                             nsUntilPaced());
        const timespec until{static_cast<time_t>(waitNs / 1'000'000'000), static_cast<long>(waitNs % 1'000'000'000)};
        const int rc = ::ppoll(&p, 1, &until, nullptr);
        if (rc < 0 && errno != EINTR) {
            error = "cannot wait on " + pty_.path() + ": " + syserror::systemErrorText(errno);
            return false;
        }
        if (rc > 0 && (p.revents & POLLIN) != 0) {
            read(notes);
        }
        const std::uint64_t now = nowNs();
        writeCarried(now, notes);
        while (!arriving_.empty() && arriving_.front().atNs <= now) {
            take(std::move(arriving_.front().message), in, notes);
            arriving_.pop_front();
        }
        return true;
    }

    Controller controller(std::uint64_t) const override { return {"pty " + pty_.path(), {}, {}, {}, false}; }

    // Everything due together at once, as the line carries it; the line
    // has one controller.
    void send(std::span<TimedReply> replies, Notes &notes) override {
        std::vector<std::uint8_t> bytes;
        for (TimedReply &r : replies) {
            visca::Message m = r.message;
            if (faults_.settings.has(FaultKind::garble) && faults_.chance.happens(faults_.settings.garblePpm) &&
                garbleOne(m, faults_.chance)) {
                faults_.log.met(FaultKind::garble, controller(0).name);
                r.marks |= markOf(FaultKind::garble);
            }
            const auto v = m.view();
            bytes.insert(bytes.end(), v.begin(), v.end());
        }
        const std::uint64_t now = nowNs();
        if (!line_.queue(now, bytes)) {
            ++notSent_;
            if (!lineFull_) {
                notes.add("replies not sent: the line is full (a second of it waits); further ones are counted");
            }
            lineFull_ = true;
        } else if (lineFull_) {
            notes.add(std::to_string(notSent_) + " replies not sent while the line was full");
            lineFull_ = false;
            notSent_ = 0;
        }
        writeCarried(now, notes);
    }

private:
    struct Arriving {
        std::uint64_t atNs;
        Incoming message;
    };

    std::uint64_t nowNs() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count());
    }

    // Nanoseconds until a byte has been carried or a message has arrived;
    // a large number when nothing waits on the pace.
    std::uint64_t nsUntilPaced() const {
        std::optional<std::uint64_t> next = line_.nextCarriedNs();
        if (!arriving_.empty() && (!next || arriving_.front().atNs < *next)) {
            next = arriving_.front().atNs;
        }
        if (!next) {
            return std::numeric_limits<std::uint64_t>::max();
        }
        const std::uint64_t now = nowNs();
        return *next <= now ? 0 : *next - now;
    }

    void read(Notes &notes) {
        std::uint8_t buffer[256];
        const ssize_t n = ::read(pty_.master(), buffer, sizeof buffer);
        const std::uint64_t now = nowNs();
        const std::uint64_t early = line_.fasterThanLine();
        for (ssize_t i = 0; i < n; ++i) {
            const std::uint64_t at = line_.arrived(now);
            const std::uint64_t written = firstByteNs_.value_or(now);
            firstByteNs_ = written;
            if (auto cut = stream_.push(buffer[i])) {
                line_.messageEnded();
                const auto v = cut->view();
                arriving_.push_back({at, {{v.begin(), v.end()}, 0, cut->total, 0, (at - std::min(at, written)) / 1000}});
                firstByteNs_.reset();
            }
        }
        if (line_.fasterThanLine() > early && n > 0) {
            fasterThanLine(line_.fasterThanLine() - early, notes);
        }
    }

    // Bytes that came while the line still carried an earlier message:
    // taken at the line's pace, as a UART takes them, and counted.
    void fasterThanLine(std::uint64_t bytes, Notes &notes) {
        if (!toldFast_) {
            notes.add(std::to_string(bytes) + " bytes written while the line still carried an earlier message at " +
                      std::to_string(line_.baud()) + " baud: taken as the line carries them; further ones are "
                      "counted");
            toldFast_ = true;
        }
    }

    // The first message of the line: a chain is set up with Address Set
    // and IF_Clear, both to every camera, before anything else.
    void firstOnTheLine(const Incoming &m, Notes &notes) {
        const auto &b = m.message;
        const bool addressSet = b.size() == 4 && b[0] == visca::broadcastHeader && b[1] == 0x30;
        const bool clearAll = b.size() == 5 && b[0] == visca::broadcastHeader && b[1] == 0x01 && b[2] == 0x00 &&
                              b[3] == 0x01;
        if (setUp_ == SetUp::done) {
            return;
        }
        if (addressSet) {
            setUp_ = setUp_ == SetUp::cleared ? SetUp::done : SetUp::addressed;
        } else if (clearAll) {
            setUp_ = setUp_ == SetUp::addressed ? SetUp::done : SetUp::cleared;
        } else {
            const char *missing = setUp_ == SetUp::addressed ? "IF_Clear (88 01 00 01 FF)"
                                  : setUp_ == SetUp::cleared ? "Address Set (88 30 01 FF)"
                                                              : "Address Set (88 30 01 FF) and IF_Clear (88 01 00 01 FF)";
            notes.rule(0, Rule::noAddressSet, m.message, std::string("the first message on the line, with no ") +
                                                              missing + " before it");
            setUp_ = SetUp::done;
        }
    }

    // A message that has arrived; after disconnect-after's count, none.
    void take(Incoming message, std::vector<Incoming> &in, Notes &notes) {
        const Hearing hearing = hear(faults_, messages_, controller(0).name);
        if (hearing == Hearing::deaf) {
            return;
        }
        firstOnTheLine(message, notes);
        in.push_back(std::move(message));
        if (hearing == Hearing::lastHeard) {
            notes.add("the line goes silent after " + std::to_string(messages_) + " messages (disconnect-after)");
        }
    }

    void writeCarried(std::uint64_t now, Notes &notes) {
        carried_.clear();
        line_.takeCarried(now, carried_);
        if (carried_.empty()) {
            return;
        }
        const ssize_t n = ::write(pty_.master(), carried_.data(), carried_.size());
        if (n != static_cast<ssize_t>(carried_.size())) {
            notes.add("reply not sent: " + (n < 0 ? syserror::systemErrorText(errno) : "line full"));
        }
    }

    Faults &faults_;
    PacedLine line_;
    ptyio::PseudoTerminal pty_;
    visca::FrameSplitter stream_;
    std::deque<Arriving> arriving_;
    std::vector<std::uint8_t> carried_;
    std::uint32_t messages_ = 0;
    std::uint64_t notSent_ = 0;
    bool lineFull_ = false;
    bool toldFast_ = false;
    enum class SetUp : std::uint8_t { none, addressed, cleared, done };
    SetUp setUp_ = SetUp::none;
    std::optional<std::uint64_t> firstByteNs_; // when the first byte of the message under way was read
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace

std::unique_ptr<Endpoint> openPty(const Options &options, const Listen &, Faults &faults, std::string &error) {
    auto endpoint = std::make_unique<PtyEndpoint>(faults, options.baud);
    if (!endpoint->open(options, error)) {
        return nullptr;
    }
    return endpoint;
}

} // namespace camsim::app
