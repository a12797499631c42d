// Starts ptzhost as a child process with its output in files, so that the
// tests never block on a full pipe, and stops it if it overruns its time.
#ifndef PTZHOST_TESTS_CHILD_PROCESS_H
#define PTZHOST_TESTS_CHILD_PROCESS_H

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

struct ChildResult {
    int exitCode = -1;      // -1 if killed or not started
    bool timedOut = false;
    std::string out;        // standard output
    std::string err;        // standard error
};

class Child {
public:
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child(); // kills a child still running

    // argv[0] is the program's path; stdinText becomes its standard input.
    bool start(const std::vector<std::string> &argv, const std::string &stdinText = "");
    // Starts with standard input, output and error on the terminal device.
    bool startOnTerminal(const std::vector<std::string> &argv, const std::string &terminal);
    // True once the child has exited; collects its status.
    bool exited();
    // Waits for the exit up to timeoutMs, kills the child past it.
    ChildResult finish(int timeoutMs);
    void kill();
    // Sends a signal to the child while it runs.
    void signal(int number);

private:
    bool spawn(const std::vector<std::string> &argv, const std::string &in, const std::string &out,
               const std::string &err);
    pid_t pid_ = -1;
    int status_ = 0;
    bool done_ = false;
    std::string outPath_, errPath_, inPath_;
};

// Starts, waits and collects in one call.
ChildResult runChild(const std::vector<std::string> &argv, const std::string &stdinText = "",
                     int timeoutMs = 60000);

std::string writeTempFile(const std::string &name, const std::string &contents);
std::string readFile(const std::string &path);

} // namespace testsupport

#endif
