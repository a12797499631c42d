/*
 * Runs a program for a test and hands back its output and exit status. start and startWithInput
 * send the child's output to temporary files, not pipes, so it cannot stall on a full pipe and a
 * test can read what has come so far while it still runs. spawn starts the child, exited() notices
 * its end and reaps it, and the waiting calls poll exited() every few milliseconds. The destructor
 * kills a child still running and then removes its files; those of writeTempFile stay until the
 * test process ends.
 */
#include "support/child_process.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Where GoogleTest puts its own temporary files too.
std::string tempDir() {
    const char *dir = std::getenv("TEST_TMPDIR");
    std::string path = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    return path.back() == '/' ? path : path + "/";
}

// A new empty file of its own: created exclusively, so that a file left by an
// earlier test process (one whose pid this one now has, or one whose child
// still writes to it) is never taken over.
std::string uniquePath(const std::string &name) {
    const std::string suffix = "_" + name;
    std::string path = tempDir() + "kovax_test_" + std::to_string(getpid()) + "_XXXXXX" + suffix;
    // mkstemps writes the unique letters over the XXXXXX in path itself, and the suffix length
    // tells it where they end. The name stays last, so "close.ptz" keeps its extension for a tool
    // that looks at it.
    const int fd = mkstemps(path.data(), static_cast<int>(suffix.size()));
    if (fd < 0) {
        return {};
    }
    close(fd);
    return path;
}

// A new file of its own (see uniquePath) that holds contents.
std::string newFile(const std::string &name, const std::string &contents) {
    const std::string path = uniquePath(name);
    // If no file could be made, path is empty, the stream opens nothing and the caller gets the
    // empty path back.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

// Appends what the file holds beyond the first buffer.size() bytes.
void readMore(const std::string &path, std::string &buffer) {
    if (path.empty()) {
        return;
    }
    std::ifstream in(path, std::ios::binary);
    // With 100 bytes in the buffer, reading starts at byte 100. This holds as long as the file
    // only grows.
    in.seekg(static_cast<std::streamoff>(buffer.size()));
    if (!in) {
        return;
    }
    std::ostringstream more;
    more << in.rdbuf();
    buffer += more.str();
}

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

// The files writeTempFile made, removed when the test process ends: with a
// process for each test case, a run of the suites would otherwise leave
// thousands of scripts and pictures behind.
class TempFiles {
public:
    TempFiles() = default;
    TempFiles(const TempFiles &) = delete;
    TempFiles &operator=(const TempFiles &) = delete;
    ~TempFiles() {
        for (const std::string &path : paths_) {
            unlink(path.c_str());
        }
    }
    void add(const std::string &path) {
        // Tests may write files from several threads.
        const std::lock_guard<std::mutex> lock(mutex_);
        paths_.push_back(path);
    }

private:
    std::mutex mutex_;
    std::vector<std::string> paths_;
};

TempFiles &tempFiles() {
    // Made at the first use and destroyed at a normal exit of the process, which is when the files
    // go.
    static TempFiles files;
    return files;
}

} // namespace

std::string writeTempFile(const std::string &name, const std::string &contents) {
    const std::string path = newFile(name, contents);
    if (!path.empty()) {
        tempFiles().add(path);
    }
    return path;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ChildProcess::~ChildProcess() {
    // The child has to be gone before its files are unlinked.
    kill();
    for (const std::string *path : {&outPath_, &errPath_, &inPath_}) {
        if (!path->empty()) {
            unlink(path->c_str());
        }
    }
}

bool ChildProcess::start(const std::vector<std::string> &argv, const std::string &stdinText) {
    inPath_ = newFile("stdin", stdinText); // removed with the child's other files
    outPath_ = uniquePath("stdout");
    errPath_ = uniquePath("stderr");
    return spawn(argv, inPath_, outPath_, errPath_);
}

bool ChildProcess::startWithInput(const std::vector<std::string> &argv, const std::string &inputPath) {
    outPath_ = uniquePath("stdout");
    errPath_ = uniquePath("stderr");
    return spawn(argv, inputPath, outPath_, errPath_);
}

bool ChildProcess::startOnTerminal(const std::vector<std::string> &argv, const std::string &terminal) {
    // No paths are set here, so output() and errors() stay empty: what the child says is read at
    // the terminal's other end.
    return spawn(argv, terminal, terminal, terminal);
}

// argv needs at least one element, and the first has to be a path, since posix_spawn does not
// search PATH.
bool ChildProcess::spawn(const std::vector<std::string> &argv, const std::string &in, const std::string &out,
                         const std::string &err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Input is opened for reading and writing, so the file behind it must permit both. O_NOCTTY
    // keeps a terminal from becoming the child's controlling one.
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0600);
    std::vector<char *> args;
    for (const std::string &arg : argv) {
        // The pointers lead into argv's own strings, which outlive the call; posix_spawn does not
        // change them.
        args.push_back(const_cast<char *>(arg.c_str()));
    }
    args.push_back(nullptr);
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // After a failure the value of pid_ is unspecified; -1 makes the other methods take it as
        // no child.
        pid_ = -1;
        return false;
    }
    return true;
}

bool ChildProcess::exited() {
    // Once reaped, the pid may belong to another process, so it is never waited for again. A child
    // that did not start counts as exited, which keeps the waiting loops from running on.
    if (done_ || pid_ < 0) {
        return true;
    }
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        done_ = true;
    }
    return done_;
}

int ChildProcess::exitStatus() const {
    // -1 stands for everything but a normal exit: not started, still running, killed by kill(), or
    // ended by another signal.
    return pid_ > 0 && done_ && !killed_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void ChildProcess::kill() {
    if (pid_ > 0 && !exited()) {
        ::kill(pid_, SIGKILL);
        // This wait may block, since SIGKILL cannot be caught or ignored.
        waitpid(pid_, &status_, 0);
        done_ = true;
        killed_ = true;
    }
}

void ChildProcess::signal(int number) {
    // Asking exited() first keeps the signal from a pid that has already been reaped.
    if (pid_ > 0 && !exited()) {
        ::kill(pid_, number);
    }
}

const std::string &ChildProcess::output() {
    readMore(outPath_, output_);
    return output_;
}

const std::string &ChildProcess::errors() {
    readMore(errPath_, errors_);
    return errors_;
}

std::optional<std::string> ChildProcess::waitForLine(const std::string &text, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Whether it had exited before the file was read: then nothing more comes.
        const bool ended = exited();
        output();
        std::size_t end;
        // scanned_ outlives the call, so the next wait goes on after the line returned, and lines
        // passed over are not looked at again. A last line without its line break is not matched.
        while ((end = output_.find('\n', scanned_)) != std::string::npos) {
            const std::string line = output_.substr(scanned_, end - scanned_);
            scanned_ = end + 1;
            if (line.find(text) != std::string::npos) {
                return line;
            }
        }
        if (ended || Clock::now() >= until) {
            return std::nullopt;
        }
        pause();
    }
}

int ChildProcess::wait(int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!exited()) {
        if (Clock::now() >= until) {
            return -1;
        }
        pause();
    }
    return exitStatus();
}

int ChildProcess::stop(int signal, int timeoutMs) {
    this->signal(signal);
    // wait() also gives -1 for a child that the signal itself ended, so exited() decides whether
    // it still runs.
    if (wait(timeoutMs) < 0 && !exited()) {
        kill();
    }
    // Reads what the child wrote up to its end, so that both buffers are complete.
    output();
    errors();
    return exitStatus();
}

ChildResult ChildProcess::finish(int timeoutMs) {
    ChildResult result;
    wait(timeoutMs);
    if (!exited()) {
        kill();
        // A child that ran out of time has exitCode -1, just like one that died of a signal;
        // timedOut tells them apart.
        result.timedOut = true;
    }
    result.exitCode = exitStatus();
    result.out = output();
    result.err = errors();
    return result;
}

ChildResult runChild(const std::vector<std::string> &argv, const std::string &stdinText, int timeoutMs) {
    ChildProcess child;
    if (!child.start(argv, stdinText)) {
        return {};
    }
    return child.finish(timeoutMs);
}

} // namespace testsupport
