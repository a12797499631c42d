/*
 * One thread polls the waiting connections and hands complete requests to dispatch_. Other threads
 * leave connections in incoming_ through hand() and write to wakeFd_; run() moves them into
 * entries_, then reads, dispatches or expires them. A refused or finished connection lingers, its
 * input thrown away until the client closes or the linger time ends. An entry whose c is null has
 * been passed on or closed, and is erased before the next poll. dispatch_ runs on this thread, so
 * it must not block or call stop(), which joins it.
 */
#include "reception.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "web/server.h"

namespace web {

// firstByte is empty between requests: expire() then closes without an answer instead of sending
// 408.
struct Reception::Entry {
    std::unique_ptr<Connection> c;
    bool lingering = false;
    Clock::time_point since;                    // came here, or began to linger
    Clock::time_point lastByte;                 // the last byte read (since, before one)
    std::optional<Clock::time_point> firstByte; // of the request being read
};

namespace {

const char *reasonPhrase(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    default: return "Service Unavailable";
    }
}

// A whole answer, written at once by a thread that must not wait.
std::string answerText(int status, std::string_view why) {
    const Reply reply = failure(status, why);
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    out.append("Content-Type: application/json\r\nCache-Control: no-store\r\nConnection: close\r\n")
        .append("Content-Length: ")
        .append(std::to_string(reply.json.size()))
        .append("\r\n\r\n")
        .append(reply.json);
    return out;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The body to wait for before the request goes to a worker: one
// Content-Length of digits within the limit, without Expect (the client
// waits for "100 Continue" before sending) or Transfer-Encoding. Anything
// else goes on with its head alone, to be refused from the headers.
std::size_t bodyToWaitFor(std::string_view head, std::size_t most) {
    std::size_t lengths = 0;
    std::uint64_t length = 0;
    bool valid = false;
    // Each pass starts at the line break before a header, which skips the request line. After the
    // last header at + 2 equals the size, and the loop stops.
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos && at + 2 < head.size();) {
        const std::size_t begin = at + 2;
        const std::size_t end = head.find("\r\n", begin);
        const std::string_view line = head.substr(begin, end - begin);
        at = end;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view name = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
            value.remove_suffix(1);
        }
        if (sameName(name, "Expect") || sameName(name, "Transfer-Encoding")) {
            return 0;
        }
        if (sameName(name, "Content-Length")) {
            ++lengths;
            // Twelve digits fit in 64 bits, so stoull cannot throw. A repeated Content-Length
            // makes lengths 2, and the result 0.
            valid = !value.empty() && value.size() <= 12 &&
                    value.find_first_not_of("0123456789") == std::string_view::npos;
            length = valid ? std::stoull(std::string(value)) : 0;
        }
    }
    return lengths == 1 && valid && length <= most ? static_cast<std::size_t>(length) : 0;
}

} // namespace

Reception::Reception(Settings settings, Dispatch dispatch)
    : settings_(std::move(settings)), dispatch_(std::move(dispatch)), wakeFd_(::eventfd(0, EFD_CLOEXEC)) {
    thread_ = std::thread([this] { run(); });
}

Reception::~Reception() {
    // The thread must be gone before the descriptor it polls is closed.
    stop();
    ::close(wakeFd_);
}

void Reception::hand(Entry e) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return; // e closes its connection as it goes
        }
        incoming_.push_back(std::move(e));
    }
    // The eventfd keeps its count until read, so a write made before run() reaches poll() still
    // ends that poll at once.
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

void Reception::admit(int fd) {
    Entry e;
    e.c = std::make_unique<Connection>(fd);
    hand(std::move(e));
}

void Reception::wait(std::unique_ptr<Connection> c) {
    Entry e;
    e.c = std::move(c);
    hand(std::move(e));
}

void Reception::close(std::unique_ptr<Connection> c) {
    ::shutdown(c->fd, SHUT_WR);
    Entry e;
    e.c = std::move(c);
    e.lingering = true;
    hand(std::move(e));
}

void Reception::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    thread_.join();
}

std::size_t Reception::waiting() const {
    std::lock_guard lock(mutex_);
    return held_ + incoming_.size();
}

Clock::time_point Reception::deadline(const Entry &e) const {
    if (e.lingering) {
        return e.since + settings_.linger;
    }
    // With idle and request both 5000 ms, a first byte at 0 and a last at 3000 give min(8000,
    // 5000): more bytes cannot push the deadline past 5000.
    const Clock::time_point idle = e.lastByte + settings_.idle;
    return e.firstByte ? std::min(idle, *e.firstByte + settings_.request) : idle;
}

// Sent without blocking, since a wait here would hold up the other connections, and without
// SIGPIPE if the client has gone. since is reset so that deadline() counts the linger time from
// the refusal.
void Reception::refuse(Entry &e, int status, const std::string &why, Clock::time_point now) {
    const std::string text = answerText(status, why);
    (void)::send(e.c->fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(e.c->fd, SHUT_WR);
    e.c->input.clear();
    e.lingering = true;
    e.since = now;
}

// What the connection holds: a request all in goes to a worker.
void Reception::check(Entry &e, Clock::time_point now) {
    const std::string &in = e.c->input;
    if (in.empty()) {
        return;
    }
    if (!e.firstByte) {
        e.firstByte = now;
    }
    const std::size_t end = in.find("\r\n\r\n");
    // With maxHead 8192, a blank line found at 8188 passes and one at 8189 is refused; without
    // one, 8192 bytes held are already too many.
    if (end == std::string::npos ? in.size() >= settings_.maxHead : end + 4 > settings_.maxHead) {
        refuse(e, 400, "request head too large: at most " + std::to_string(settings_.maxHead) + " bytes", now);
        return;
    }
    // For "POST / HTTP/1.1" with the one header "Content-Length: 5", end is 34: the request is
    // complete at 34 + 4 + 5 = 43 bytes.
    if (end == std::string::npos ||
        in.size() < end + 4 + bodyToWaitFor(std::string_view(in).substr(0, end + 2), settings_.maxBody)) {
        return;
    }
    // Set before dispatch_, as a worker may start reading as soon as it has the connection.
    e.c->deadline = *e.firstByte + settings_.request;
    if (!dispatch_(e.c)) {
        refuse(e, 503, settings_.busy, now);
    }
}

void Reception::receive(Entry &e, Clock::time_point now) {
    char buffer[4096];
    // Input is capped at a full head and body: with 8192 + 4096 allowed and 12000 held, at most
    // 288 more are read. Taking the smaller value first keeps the unsigned subtraction from
    // wrapping.
    const std::size_t room = settings_.maxHead + settings_.maxBody - std::min(e.c->input.size(), settings_.maxHead + settings_.maxBody);
    const std::size_t want = e.lingering ? sizeof buffer : std::min(sizeof buffer, room);
    if (want == 0) {
        return;
    }
    const ssize_t n = ::recv(e.c->fd, buffer, want, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        e.c.reset(); // closed by the client, or broken: nothing to answer
        return;
    }
    // Read only to empty the socket: the linger deadline counts from since, so a client cannot
    // prolong it by sending.
    if (e.lingering) {
        return;
    }
    e.c->input.append(buffer, static_cast<std::size_t>(n));
    e.lastByte = now;
    check(e, now);
}

void Reception::expire(Entry &e, Clock::time_point now) {
    if (e.lingering || !e.firstByte) {
        e.c.reset(); // silent for the idle time, or done lingering
        return;
    }
    refuse(e, 408, "the request did not arrive in time: a request has " + std::to_string(settings_.request.count()) +
                       " ms to arrive, and " + std::to_string(settings_.idle.count()) + " ms between its bytes",
           now);
}

void Reception::run() {
    std::vector<pollfd> polled;
    std::vector<Entry *> polledEntry;
    for (;;) {
        std::vector<Entry> arrived;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                break;
            }
            arrived.swap(incoming_);
        }
        Clock::time_point now = Clock::now();
        for (Entry &a : arrived) {
            // At least 1, because with a limit of 0 the loop would go on to pop_front() an empty
            // list.
            while (entries_.size() >= std::max<std::size_t>(1, settings_.maxWaiting)) {
                entries_.pop_front(); // the one that waited longest makes room
            }
            a.since = now;
            a.lastByte = now;
            Entry &e = entries_.emplace_back(std::move(a));
            if (!e.lingering) {
                check(e, now); // a connection back from a worker may hold its next request
            }
        }
        // check() may have passed a connection to a worker, leaving c null; such entries must go
        // before c->fd is read below.
        std::erase_if(entries_, [](const Entry &e) { return !e.c; });
        held_ = entries_.size();

        polled.assign(1, pollfd{wakeFd_, POLLIN, 0});
        // Slot 0 is wakeFd_, with no entry. The pointers stay valid because entries_ is a list and
        // is not changed until after their last use.
        polledEntry.assign(1, nullptr);
        Clock::time_point next = now + std::chrono::seconds(60);
        for (Entry &e : entries_) {
            polled.push_back(pollfd{e.c->fd, POLLIN, 0});
            polledEntry.push_back(&e);
            next = std::min(next, deadline(e));
        }
        // Rounded up: with 0.4 ms left, 0 would make poll() return at once, over and over until
        // the deadline.
        const auto wait = std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
        const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(wait));
        now = Clock::now();
        if (ready > 0 && (polled[0].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            (void)!::read(wakeFd_, &count, sizeof count);
        }
        for (std::size_t i = 1; ready > 0 && i < polled.size(); ++i) {
            if (polled[i].revents != 0 && polledEntry[i]->c) {
                receive(*polledEntry[i], now);
            }
        }
        for (Entry &e : entries_) {
            // Checked after reading, so a request completed by bytes just read goes to dispatch_
            // rather than being answered 408.
            if (e.c && deadline(e) <= now) {
                expire(e, now);
            }
        }
        std::erase_if(entries_, [](const Entry &e) { return !e.c; });
        held_ = entries_.size();
    }
    entries_.clear();
    held_ = 0;
}

} // namespace web
