// What camsim prints: each message received with its meaning, each reply as
// it leaves, the endpoint's notes and, at the end, each camera's state. Text
// for people, or JSON Lines with --json. With a tap set, every JSON record
// also goes to it (the web page's event stream), whatever is printed.
#ifndef CAMSIM_APP_OUTPUT_H
#define CAMSIM_APP_OUTPUT_H

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "camsim/chain.h"
#include "camsim/reply_queue.h"
#include "camsim_app/endpoint.h"
#include "camsim_app/faults.h"
#include "camsim_app/report_card.h"
#include "cards/card_text.h"
#include "visca/catalogue.h"

namespace camsim::app {

class Report {
public:
    explicit Report(bool json) noexcept : json_(json) {}

    // faults as describeFaults() gives them, the seed when one draws.
    void listening(const std::string &where, std::uint8_t cameras, std::uint32_t replyDelayMs,
                   const std::string &faults, std::optional<std::uint64_t> seed,
                   std::optional<std::uint16_t> port = std::nullopt, const std::string &profile = "instant");
    void webPage(const std::string &url);
    void message(std::uint64_t ms, const Incoming &message, const visca::Decoded &decoded, bool answered,
                 const Controller &from);
    void reply(std::uint64_t ms, const TimedReply &reply, const Controller &to);
    // Each controller's report card, in the order they first sent.
    void cards(const Cards &cards);
    void note(std::uint64_t ms, const std::string &text);
    // A record of the caller's own: the JSON object with --json (and to
    // the tap), otherwise the text line.
    void raw(const std::string &json, const std::string &text);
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
    // Receives each JSON record, one line without its end.
    void setTap(std::function<void(const std::string &)> tap) { tap_ = std::move(tap); }

private:
    void put(const std::string &line);
    bool recording() const noexcept { return json_ || tap_ != nullptr; }
    void record(const std::string &json);
    bool json_;
    std::function<void(const std::string &)> tap_;
    bool ok_ = true;
};


// "       2.345": ms as seconds, the time column of the printed lines.
std::string seconds(std::uint64_t ms);
// text, padded with spaces to width: a column of the printed lines.
std::string padded(std::string text, std::size_t width);

// A controller's report card as the JSON object of its report_card record,
// without the event member: {"controller":...,"messages":...,"rules":[...],...}
using ::cards::cardJson;

} // namespace camsim::app

#endif
