// A pseudo-terminal pair for the tests (POSIX only): the master the test
// reads and writes, the slave a child process takes as its line or its
// terminal. Both ends are closed on exec and when the pair goes.
#ifndef TESTS_SUPPORT_PTY_PAIR_H
#define TESTS_SUPPORT_PTY_PAIR_H

#include <fcntl.h>
#include <pty.h>
#include <string>
#include <unistd.h>

namespace testsupport {

class PtyPair {
public:
    // columns, when not 0, sets the terminal's width (40 rows).
    explicit PtyPair(unsigned short columns = 0) {
        char name[128] = {};
        winsize size{};
        size.ws_col = columns;
        size.ws_row = 40;
        ok_ = openpty(&master_, &slave_, name, nullptr, columns != 0 ? &size : nullptr) == 0;
        if (ok_) {
            slaveName_ = name;
            fcntl(master_, F_SETFD, FD_CLOEXEC);
            fcntl(slave_, F_SETFD, FD_CLOEXEC);
        }
    }
    ~PtyPair() {
        if (ok_) {
            close(master_);
            close(slave_);
        }
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool ok() const { return ok_; }
    int master() const { return master_; }
    int slave() const { return slave_; }
    const std::string &slaveName() const { return slaveName_; }

private:
    bool ok_ = false;
    int master_ = -1;
    int slave_ = -1;
    std::string slaveName_;
};

} // namespace testsupport

#endif
