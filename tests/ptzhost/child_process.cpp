/*
 * Runs a program through posix_spawn, polls for its end and hands back its exit status and output.
 * start() gives the child temp files and startOnTerminal() a terminal device, and both go through
 * spawn(), which sets pid_. exited() reaps the child without blocking and sets done_; kill(),
 * signal() and finish() ask it first, so a pid already reaped is not signalled. The destructor
 * kills what still runs before it removes the files.
 */
#include "child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace testsupport {
namespace {

std::string uniquePath(const std::string &name) {
    static int counter = 0;
    // The pid keeps test processes that run side by side apart, and the counter keeps apart the
    // files of one process.
    return testing::TempDir() + "ptzhost_" + std::to_string(getpid()) + "_" +
           std::to_string(++counter) + "_" + name;
}

} // namespace

std::string writeTempFile(const std::string &name, const std::string &contents) {
    const std::string path = uniquePath(name);
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Child::~Child() {
    kill();
    for (const std::string *path : {&outPath_, &errPath_, &inPath_}) {
        if (!path->empty()) {
            unlink(path->c_str());
        }
    }
}

bool Child::start(const std::vector<std::string> &argv, const std::string &stdinText) {
    inPath_ = writeTempFile("stdin", stdinText);
    outPath_ = uniquePath("stdout");
    errPath_ = uniquePath("stderr");
    return spawn(argv, inPath_, outPath_, errPath_);
}

bool Child::startOnTerminal(const std::vector<std::string> &argv, const std::string &terminal) {
    return spawn(argv, terminal, terminal, terminal);
}

bool Child::spawn(const std::vector<std::string> &argv, const std::string &in,
                  const std::string &out, const std::string &err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_NOCTTY, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_NOCTTY, 0600);
    std::vector<char *> args;
    for (const std::string &arg : argv) {
        args.push_back(const_cast<char *>(arg.c_str()));
    }
    args.push_back(nullptr);
    // posix_spawn takes args[0] as a path and does not search PATH. The pointers in args lead into
    // argv's strings, which outlive the call, and the list must end in a null pointer.
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        return false;
    }
    return true;
}

bool Child::exited() {
    if (done_ || pid_ < 0) {
        return true;
    }
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        done_ = true;
    }
    return done_;
}

void Child::kill() {
    if (pid_ > 0 && !exited()) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        done_ = true;
        // WIFEXITED is false for -1, so a finish() after kill() leaves exitCode at -1.
        status_ = -1;
    }
}

void Child::signal(int number) {
    if (pid_ > 0 && !exited()) {
        ::kill(pid_, number);
    }
}

ChildResult Child::finish(int timeoutMs) {
    ChildResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!exited() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asking once more spares a child that ended just as the deadline passed from being marked as
    // timed out.
    if (!exited()) {
        kill();
        result.timedOut = true;
    } else if (pid_ > 0 && WIFEXITED(status_)) {
        result.exitCode = WEXITSTATUS(status_);
    }
    // Empty after startOnTerminal(), where the output went to the device and out and err stay
    // empty.
    if (!outPath_.empty()) {
        result.out = readFile(outPath_);
        result.err = readFile(errPath_);
    }
    return result;
}

ChildResult runChild(const std::vector<std::string> &argv, const std::string &stdinText,
                     int timeoutMs) {
    Child child;
    if (!child.start(argv, stdinText)) {
        return {};
    }
    return child.finish(timeoutMs);
}

} // namespace testsupport
