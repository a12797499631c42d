// Starts a tool (camsim) as a child process with its standard output on a
// pipe, so that a test can wait for a line (the address it listens on)
// while it runs, then stops it with a signal and collects the rest.
#ifndef CAMSIM_TESTS_PROCESS_H
#define CAMSIM_TESTS_PROCESS_H

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace camsimtest {

class Process {
public:
    Process() = default;
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    ~Process(); // kills (by its pid) a child still running

    bool start(const std::vector<std::string> &argv);
    // The first line (new since the last call) containing text, waiting at
    // most timeoutMs for it.
    std::optional<std::string> waitForLine(const std::string &text, int timeoutMs);
    // Sends the signal, waits at most timeoutMs for the exit (SIGKILL past
    // it) and returns the exit status, or -1 when it did not exit by itself.
    int stop(int signal, int timeoutMs);
    // Waits at most timeoutMs for it to exit by itself; its exit status, or
    // -1 when it is still running (it is then left running).
    int wait(int timeoutMs);
    // True once it has exited (stop() or wait() still give its status).
    bool exited();
    // Reads what it has printed without waiting, so that a child that
    // prints much never blocks on a full pipe while the test is busy.
    void drain();
    // Everything it printed on standard output so far.
    const std::string &output() const { return output_; }
    // Its standard error, once stop() has returned.
    const std::string &errors() const { return errors_; }
    pid_t pid() const { return pid_; }

private:
    bool readSome(int timeoutMs);
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string output_;
    std::string errors_;
    std::size_t scanned_ = 0;
    bool ended_ = false; // its output has closed
    std::optional<int> status_; // collected before stop() or wait()
};

// "camsim: listening on udp 127.0.0.1:40123, ..." (or "udp [::1]:40123")
// gives 40123; the pty line gives the device path.
std::optional<unsigned> listeningPort(const std::string &line);
std::optional<std::string> listeningPty(const std::string &line);

// camsim started with its arguments, once it has said where it listens.
struct Camsim {
    Camsim(const std::string &path, std::vector<std::string> args);
    Process process;
    std::string line; // "camsim: listening on ...", empty if it never came
    std::string port() const; // the TCP or UDP port, empty for none
};

} // namespace camsimtest

#endif
