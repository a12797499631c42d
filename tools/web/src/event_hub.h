// The records on their way to the event-stream clients: one queue per
// client, filled by publish() on the tool's thread, emptied by the client's
// worker. publish() never waits for a client: a client whose queue is full
// is dropped, and its worker closes its connection.
#ifndef WEB_EVENT_HUB_H
#define WEB_EVENT_HUB_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace web {

class EventHub {
public:
    struct Client {
        std::deque<std::string> records;
        bool dropped = false;
    };

    explicit EventHub(std::size_t mostQueued) : mostQueued_(mostQueued) {}

    // A new client, with the kept snapshot queued first; nullptr once
    // stopped, or with full set while `most` clients are there.
    std::shared_ptr<Client> join(std::size_t most, bool &full);
    void leave(const std::shared_ptr<Client> &client);

    void publish(std::string record, bool keep);

    // Waits at most `quiet` for records; out gets them as SSE events, or a
    // comment when none came. False when the client is dropped, or the hub
    // stopped and the client has no record left: the stream ends.
    bool next(Client &client, std::chrono::milliseconds quiet, std::string &out);

    void stop();
    // After stop(): waits at most `most` for every client to take its last
    // records and leave. False when one is still there.
    bool drain(std::chrono::milliseconds most);
    std::size_t clients() const;

private:
    const std::size_t mostQueued_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::list<std::shared_ptr<Client>> clients_;
    std::string snapshot_;
    bool stopped_ = false;
};

} // namespace web

#endif
