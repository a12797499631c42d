// The pseudo-terminal endpoint: camsim holds the master side and one open
// descriptor of the slave side, so that controllers may come and go without
// the line hanging up. The slave starts raw at 9600 8N1, so that nothing
// echoes replies back as commands before a controller sets the line up.
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "visca/frame.h"
#include "endpoint.h"
#include "syserror/syserror.h"

namespace camsim::app {
namespace {

std::string systemError(const std::string &what) { return what + ": " + syserror::systemErrorText(errno); }

class PtyEndpoint final : public Endpoint {
public:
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
        ::cfsetispeed(&t, B9600);
        ::cfsetospeed(&t, B9600);
        t.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(slave_, TCSANOW, &t);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        return !o.link || makeLink(*o.link, error);
    }

    std::string where() const override {
        return "pty " + path_ + (link_ ? " (link " + *link_ + ")" : "");
    }

    bool wait(int timeoutMs, std::vector<Incoming> &in, Notes &, std::string &error) override {
        pollfd p{master_, POLLIN, 0};
        const int rc = ::poll(&p, 1, timeoutMs);
        if (rc < 0 && errno != EINTR) {
            error = systemError("cannot wait on " + path_);
            return false;
        }
        if (rc <= 0 || (p.revents & POLLIN) == 0) {
            return true;
        }
        std::uint8_t buffer[256];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i) {
            if (auto cut = stream_.push(buffer[i])) {
                const auto v = cut->view();
                in.push_back({{v.begin(), v.end()}, 0, cut->total});
            }
        }
        return true;
    }

    Controller controller(std::uint64_t) const override { return {"pty " + path_, {}, {}}; }

    // Everything due together in one write; the line has one controller.
    void send(std::span<const TimedReply> replies, Notes &notes) override {
        std::vector<std::uint8_t> bytes;
        appendReplies(replies, 0, bytes);
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n != static_cast<ssize_t>(bytes.size())) {
            notes.add("reply not sent: " + (n < 0 ? syserror::systemErrorText(errno) : "line full"));
        }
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

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::optional<std::string> link_;
    visca::FrameSplitter stream_;
};

} // namespace

std::unique_ptr<Endpoint> openPty(const Options &options, std::string &error) {
    auto endpoint = std::make_unique<PtyEndpoint>();
    if (!endpoint->open(options, error)) {
        return nullptr;
    }
    return endpoint;
}

} // namespace camsim::app
