// The end report: each controller's report card and each camera's state,
// with the counts of the run, as text or as JSON records.
#include "output.h"

#include <algorithm>
#include <cstdio>

#include "camsim/state_text.h"
#include "cards/card_text.h"
#include "json_text.h"
#include "jsontext/json_writer.h"

namespace camsim::app {
namespace {

// ", faults: latency 4, loss 1": each fault met, in the order of the kinds;
// nothing when none was.
std::string faultsText(const FaultLog &log) {
    // The text itself shows whether a fault was written yet: the first gets the opening label,
    // later ones a comma.
    std::string text;
    for (std::size_t i = 0; i < faultKindCount; ++i) {
        if (log.total()[i] > 0) {
            text.append(text.empty() ? ", faults: " : ", ")
                .append(faultName(static_cast<FaultKind>(i)))
                .append(" ")
                .append(std::to_string(log.total()[i]));
        }
    }
    return text;
}

// ,"faults":{"latency":4,"loss":1}: every fault met.
std::string faultsJson(const FaultLog &log) {
    // Unlike the text form, the object is written even when no fault was met, then as "faults":{}.
    std::string json = ",\"faults\":{";
    bool first = true;
    for (std::size_t i = 0; i < faultKindCount; ++i) {
        if (log.total()[i] > 0) {
            json.append(first ? "" : ",").append(jsontext::jsonString(faultName(static_cast<FaultKind>(i))))
                .append(":").append(std::to_string(log.total()[i]));
            first = false;
        }
    }
    return json + "}";
}

} // namespace

void Report::cards(const Cards &cards) {
    // With json_ set, a run without controllers yields neither a card record nor this line.
    if (cards.cards().empty() && !json_) {
        put("report cards: no controller has sent a message");
    }
    for (const Card &card : cards.cards()) {
        // Records and text lines are independent: with recording on and json_ off, a card goes out
        // in both forms. The opening brace of cardJson is cut off so that its members continue the
        // object begun here.
        if (recording()) {
            // {"event":"report_card","controller":...}
            record("{\"event\":\"report_card\"," + ::cards::cardJson(card).substr(1));
        }
        if (json_) {
            continue;
        }
        for (const std::string &line : ::cards::cardLines(card)) {
            put(line);
        }
    }
}

void Report::finalState(const Chain &chain, const EndCounts &counts) {
    std::size_t index = 0;
    for (const CameraModel &camera : chain.cameras()) {
        // Raised before use, so cameras count from 1, as in runningDrives.
        ++index;
        const auto fields = describeCamera(camera);
        // One set of fields feeds both forms. field brings its own leading comma and jsonMembers
        // does not, hence the comma between them.
        if (recording()) {
            record("{\"event\":\"camera_state\"" + field("camera", index) + "," + jsonMembers(fields) + "}");
        }
        if (json_) {
            continue;
        }
        put("camera " + std::to_string(index) + ":");
        for (const StateField &f : fields) {
            put("  " + padded(f.label, 20) + f.text);
        }
    }
    const std::uint64_t unasked = chain.unaskedSent();
    if (recording()) {
        std::string end = "{\"event\":\"end\"" + field("messages", counts.messages) +
                          field("unanswered", chain.unanswered()) +
                          field("datagrams_dropped", counts.datagramsDropped);
        // The unasked and faster-than-line counts appear only above zero, while messages,
        // unanswered and datagrams_dropped are written even at zero.
        if (unasked > 0) {
            end += field("unasked", unasked);
        }
        if (counts.fasterThanLine > 0) {
            end += field("faster_than_line", counts.fasterThanLine);
        }
        // A null faults pointer leaves the member out altogether.
        if (counts.faults != nullptr) {
            end += faultsJson(*counts.faults);
        }
        record(end + "}");
    }
    if (json_) {
        return;
    }
    // With 12 messages, 1 unanswered, none dropped and 3 unasked, the line reads: end: 12
    // messages, 1 not answered, 0 datagrams dropped, 3 unasked replies sent.
    std::string end = "end: " + std::to_string(counts.messages) + " messages, " +
                      std::to_string(chain.unanswered()) + " not answered, " +
                      std::to_string(counts.datagramsDropped) + " datagrams dropped";
    if (unasked > 0) {
        end.append(", ").append(std::to_string(unasked)).append(" unasked replies sent");
    }
    if (counts.fasterThanLine > 0) {
        end.append(", ").append(std::to_string(counts.fasterThanLine)).append(" bytes faster than the line");
    }
    if (counts.faults != nullptr) {
        end.append(faultsText(*counts.faults));
    }
    put(end);
}

} // namespace camsim::app
