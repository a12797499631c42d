// The pseudo-terminal endpoint: camsim holds the master side and one open
// descriptor of the slave side, so that controllers may come and go without
// the line hanging up. The slave starts raw at 9600 8N1, so that nothing
// echoes replies back as commands before a controller sets the line up.
// The line keeps the pace of --baud (paced_line.h): a message is taken when
// its last byte could have arrived, and replies leave byte by byte as the
// line carries them. The garble fault acts here, and the
// fault stage's disconnect-after is carried out as a line gone silent.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <limits>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "visca/frame.h"
#include "camsim_app/fault_stage.h"
#include "camsim_app/paced_line.h"
#include "camsim_app/endpoint.h"
#include "syserror/syserror.h"

namespace camsim::app {
namespace {

std::string systemError(const std::string &what) { return what + ": " + syserror::systemErrorText(errno); }

// The termios speed of a rate --baud takes; 9600 for none.
speed_t speedOf(std::uint32_t baud) {
    switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B9600;
    }
}

class PtyEndpoint final : public Endpoint {
public:
    PtyEndpoint(Faults &faults, std::uint32_t baud) : faults_(faults), line_(baud) {}

    ~PtyEndpoint() override {
        if (link_) {
            char target[512] = {};
            const ssize_t n = ::readlink(link_->c_str(), target, sizeof target - 1);
            if (n > 0 && path_ == std::string(target, static_cast<std::size_t>(n))) {
                ::unlink(link_->c_str());
            }
        }
        if (slave_ >= 0) {
            ::close(slave_);
        }
        if (master_ >= 0) {
            ::close(master_);
        }
    }

    bool open(const Options &o, std::string &error) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            error = systemError("cannot create a pseudo-terminal");
            return false;
        }
        const char *name = ::ptsname(master_);
        if (name == nullptr) {
            error = systemError("cannot name the pseudo-terminal");
            return false;
        }
        path_ = name;
        slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        if (slave_ < 0 || ::tcgetattr(slave_, &t) != 0) {
            error = systemError("cannot open " + path_);
            return false;
        }
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, speedOf(line_.baud()));
        ::cfsetospeed(&t, speedOf(line_.baud()));
        t.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(slave_, TCSANOW, &t);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        return !o.link || makeLink(*o.link, error);
    }

    std::string where() const override {
        return "pty " + path_ + (link_ ? " (link " + *link_ + ")" : "");
    }

    std::uint64_t fasterThanLine() const override { return line_.fasterThanLine(); }

    bool wait(int timeoutMs, std::vector<Incoming> &in, Notes &notes, std::string &error) override {
        pollfd p{master_, POLLIN, 0};
        // To the nanosecond when the pace sets the moment, not the next millisecond.
        const std::uint64_t waitNs = std::min<std::uint64_t>(std::uint64_t(std::max(timeoutMs, 0)) * 1'000'000,
                                                             nsUntilPaced());
        const timespec until{static_cast<time_t>(waitNs / 1'000'000'000), static_cast<long>(waitNs % 1'000'000'000)};
        const int rc = ::ppoll(&p, 1, &until, nullptr);
        if (rc < 0 && errno != EINTR) {
            error = systemError("cannot wait on " + path_);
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

    Controller controller(std::uint64_t) const override { return {"pty " + path_, {}, {}, {}, false}; }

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
    // Replaces a symbolic link left by an earlier run; refuses anything else.
    bool makeLink(const std::string &path, std::string &error) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                error = "cannot link " + path + " to " + path_ + ": it exists and is not a symbolic link";
                return false;
            }
            ::unlink(path.c_str());
        }
        if (::symlink(path_.c_str(), path.c_str()) != 0) {
            error = systemError("cannot link " + path + " to " + path_);
            return false;
        }
        link_ = path;
        return true;
    }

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
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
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
        const ssize_t n = ::write(master_, carried_.data(), carried_.size());
        if (n != static_cast<ssize_t>(carried_.size())) {
            notes.add("reply not sent: " + (n < 0 ? syserror::systemErrorText(errno) : "line full"));
        }
    }

    Faults &faults_;
    PacedLine line_;
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::optional<std::string> link_;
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
