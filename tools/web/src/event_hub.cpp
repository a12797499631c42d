/*
 * Fans published records out to per-client queues and turns each queue into server-sent event
 * text. A client enters through join(), is read with next() until that returns false, and goes off
 * the list with leave(). One mutex guards the queues and flags; one condition variable serves both
 * next() and drain(), so changes are signalled with notify_all.
 */
#include "event_hub.h"

#include <algorithm>

namespace web {

std::shared_ptr<EventHub::Client> EventHub::join(std::size_t most, bool &full) {
    std::lock_guard lock(mutex_);
    full = !stopped_ && clients_.size() >= most;
    if (stopped_ || full) {
        return nullptr;
    }
    auto client = std::make_shared<Client>();
    // Queued under the same lock that lists the client, so no record published meanwhile is missed
    // or comes before the snapshot.
    if (!snapshot_.empty()) {
        client->records.push_back(snapshot_);
    }
    clients_.push_back(client);
    return client;
}

void EventHub::leave(const std::shared_ptr<Client> &client) {
    {
        std::lock_guard lock(mutex_);
        clients_.remove(client);
    }
    changed_.notify_all();
}

bool EventHub::drain(std::chrono::milliseconds most) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, most, [&] { return clients_.empty(); });
}

void EventHub::publish(std::string record, bool keep) {
    {
        std::lock_guard lock(mutex_);
        for (const std::shared_ptr<Client> &c : clients_) {
            if (c->dropped) {
                continue;
            }
            // With mostQueued_ at 2, a third record finds two waiting: both are discarded and
            // next() returns false from then on.
            if (c->records.size() >= mostQueued_) {
                c->dropped = true;
                c->records.clear();
                continue;
            }
            c->records.push_back(record);
        }
        // Moved only after the loop, which copies record into the queues.
        if (keep) {
            snapshot_ = std::move(record);
        }
    }
    changed_.notify_all();
}

bool EventHub::next(Client &client, std::chrono::milliseconds quiet, std::string &out) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, quiet, [&] { return stopped_ || client.dropped || !client.records.empty(); });
    // Once stopped, the records queued before still go out: the stream
    // ends when none is left.
    if (client.dropped || (stopped_ && client.records.empty())) {
        return false;
    }
    out.clear();
    if (client.records.empty()) {
        out = ":\n\n";
        return true;
    }
    // A record is one line of JSON: one data line each.
    for (const std::string &r : client.records) {
        out.append("data: ").append(r).append("\n\n");
    }
    client.records.clear();
    return true;
}

void EventHub::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

std::size_t EventHub::clients() const {
    std::lock_guard lock(mutex_);
    return clients_.size();
}

} // namespace web
