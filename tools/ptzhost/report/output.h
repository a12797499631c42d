// What the host reports, as records, and the sink that prints them as text
// or as JSON Lines. The two formats carry the same content.
#ifndef PTZHOST_REPORT_OUTPUT_H
#define PTZHOST_REPORT_OUTPUT_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "camsim/state_text.h"
#include "driver/capabilities.h"

namespace ptzhost {

struct StartRecord {
    std::string version;
    std::string driverPath;
    std::vector<std::string> models;
    std::string camera;                     // "simulated" or the device
    bool virtualClock = false;
    std::int32_t intervalMs = 0;
    std::optional<std::string> parameters;  // text given to kovax_init
};

struct CallRecord {
    std::int64_t timeMs = 0;
    int line = 0;                           // script line, 0 for keyboard
    std::string command;                    // "move 3000 0 0"
    std::string function;                   // "kovax_movePtz"
    std::vector<std::int64_t> args;
    std::int32_t result = 0;
};

struct ReplyRecord {
    std::vector<std::uint8_t> bytes;
    std::string meaning;                    // "ACK, socket 1"
};

struct FrameRecord {
    std::int64_t timeMs = 0;
    std::uint64_t tick = 0;
    std::vector<std::uint8_t> bytes;
    std::string meaning;                    // from the command decoder
    std::vector<ReplyRecord> replies;
    std::string note;                       // "no reply", a write error, ...
};

struct EndRecord {
    std::int64_t timeMs = 0;
    std::uint64_t ticks = 0;
    std::uint64_t frames = 0;
};

struct ListRecord {
    std::vector<std::string> models;
    std::string capabilitiesText;
    Capabilities capabilities;
};

// One output format: each record as one line of text (the state and the
// list take several lines), without the final newline.
struct Format {
    std::string (*start)(const StartRecord &r);
    std::string (*call)(const CallRecord &r);
    std::string (*frame)(const FrameRecord &r);
    std::string (*reply)(std::int64_t timeMs, const ReplyRecord &r);
    std::string (*end)(const EndRecord &r);
    std::string (*state)(const std::vector<camsim::StateField> &fields);
    std::string (*list)(const ListRecord &r);
};

extern const Format textFormat; // for people: output_text.cpp
extern const Format jsonFormat; // JSON Lines: output_json.cpp

// The name of a driver result: "resultOk", "resultUnknownCode", ...
std::string resultName(std::int32_t result);

class Output {
public:
    Output(const Format &format, std::FILE *stream) noexcept : format_(format), stream_(stream) {}

    void start(const StartRecord &r) { put(format_.start(r)); }
    void call(const CallRecord &r) { put(format_.call(r)); }
    void frame(const FrameRecord &r) { put(format_.frame(r)); }
    void reply(std::int64_t t, const ReplyRecord &r) { put(format_.reply(t, r)); }
    void end(const EndRecord &r) { put(format_.end(r)); }
    void state(const std::vector<camsim::StateField> &f) { put(format_.state(f)); }
    void list(const ListRecord &r) { put(format_.list(r)); }
    // Silences the sink while the interactive screen owns the terminal.
    void setMuted(bool muted) noexcept { muted_ = muted; }

private:
    void put(const std::string &line);

    const Format &format_;
    std::FILE *stream_;
    bool muted_ = false;
};

} // namespace ptzhost

#endif
