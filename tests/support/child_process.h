// Starts a tool (ptzhost, camsim, node) as a child process for a test, with
// its standard output and error in files, so that a child that prints much
// never blocks on a full pipe while the test is busy. The test can wait for
// a line while it runs (the address camsim listens on), stop it with a
// signal, or wait for its exit with a bound; a child still running at the
// end is killed by its pid. POSIX only.
#ifndef KOVAX_TESTS_SUPPORT_CHILD_PROCESS_H
#define KOVAX_TESTS_SUPPORT_CHILD_PROCESS_H

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

struct ChildResult {
    int exitCode = -1;      // -1 if killed, ended by a signal or not started
    bool timedOut = false;  // killed for overrunning its time
    std::string out;        // standard output
    std::string err;        // standard error
};

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess(); // kills a child still running, by its pid, and removes its files

    // argv[0] is the program's path; stdinText becomes its standard input.
    bool start(const std::vector<std::string> &argv, const std::string &stdinText = "");
    // Starts with standard input read from inputPath (a FIFO the test keeps
    // open, for input that has not ended), output and error in files.
    bool startWithInput(const std::vector<std::string> &argv, const std::string &inputPath);
    // Starts with standard input, output and error on the terminal device;
    // output() and errors() then stay empty.
    bool startOnTerminal(const std::vector<std::string> &argv, const std::string &terminal);

    // True once it has exited (or was never started); collects its status.
    bool exited();
    // The first line of standard output, new since the last call, that
    // contains text; waits at most timeoutMs for it.
    std::optional<std::string> waitForLine(const std::string &text, int timeoutMs);
    // Waits at most timeoutMs for it to exit by itself: its exit status, or
    // -1 when it is still running (it is then left running) or a signal
    // ended it.
    int wait(int timeoutMs);
    // Sends the signal unless it has exited, waits at most timeoutMs for the
    // exit (SIGKILL past it) and returns the exit status, or -1 when it did
    // not exit by itself.
    int stop(int signal, int timeoutMs);
    // Waits at most timeoutMs for the exit, kills it past that, and returns
    // how it ended with all it printed.
    ChildResult finish(int timeoutMs);
    // Sends a signal while it runs.
    void signal(int number);
    void kill();

    // What it has printed so far on standard output and standard error.
    const std::string &output();
    const std::string &errors();
    pid_t pid() const { return pid_; }

private:
    bool spawn(const std::vector<std::string> &argv, const std::string &in, const std::string &out,
               const std::string &err);
    // The exit status once it has exited by itself; -1 otherwise.
    int exitStatus() const;
    pid_t pid_ = -1;
    int status_ = 0;
    bool done_ = false;
    bool killed_ = false;
    std::string outPath_, errPath_, inPath_;
    std::string output_, errors_;
    std::size_t scanned_ = 0; // how far waitForLine has read output_
};

// Starts, waits and collects in one call.
ChildResult runChild(const std::vector<std::string> &argv, const std::string &stdinText = "",
                     int timeoutMs = 60000);

// A file of the test's own in the temporary directory, named after name;
// it is removed when the test process ends.
std::string writeTempFile(const std::string &name, const std::string &contents);
std::string readFile(const std::string &path);

} // namespace testsupport

#endif
