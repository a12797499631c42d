// What camsim prints: each message received with its meaning, each reply as
// it leaves, the endpoint's notes and, at the end, each camera's state. Text
// for people, or JSON Lines with --json.
#ifndef CAMSIM_APP_REPORT_H
#define CAMSIM_APP_REPORT_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "camsim/chain.h"
#include "camsim/reply_queue.h"
#include "camsim_app/faults.h"
#include "visca/catalogue.h"

namespace camsim::app {

class Report {
public:
    explicit Report(bool json) noexcept : json_(json) {}

    // faults as describeFaults() gives them, the seed when one draws.
    void listening(const std::string &where, std::uint8_t cameras, std::uint32_t replyDelayMs,
                   const std::string &faults, std::optional<std::uint64_t> seed);
    void message(std::uint64_t ms, std::span<const std::uint8_t> bytes, const visca::Decoded &decoded,
                 bool answered);
    void reply(std::uint64_t ms, const TimedReply &reply);
    void note(std::uint64_t ms, const std::string &text);
    void error(const std::string &text);
    // What the endpoints counted besides the chain, for the end line.
    struct EndCounts {
        std::uint64_t messages = 0;
        std::uint64_t datagramsDropped = 0;
        std::uint64_t fasterThanLine = 0; // bytes, on a paced line
        const FaultLog *faults = nullptr;
    };
    void finalState(const Chain &chain, const EndCounts &counts);
    // False once a line could not be written.
    bool ok() const noexcept { return ok_; }

private:
    void put(const std::string &line);
    bool json_;
    bool ok_ = true;
};


} // namespace camsim::app

#endif
