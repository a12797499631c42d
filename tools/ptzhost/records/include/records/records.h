// What the host reports, one struct per kind of record. Every sink (the
// text lines, JSON Lines, a timeline) takes the same records.
#ifndef PTZHOST_RECORDS_RECORDS_H
#define PTZHOST_RECORDS_RECORDS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ptzhost {

struct StartRecord {
    std::string version;
    std::string driverPath;
    std::vector<std::string> models;
    std::string camera;                     // "simulated" or the link's name
    bool virtualClock = false;
    std::int32_t intervalMs = 0;
    std::optional<std::string> parameters;  // text given to kovax_init
    // With several cameras on the line: each one's text, camera 1 first
    // (parameters is then empty); every other record names its camera.
    std::vector<std::string> cameraParameters{};
};

// Where a call came from, when not from a script line (line > 0).
constexpr int lineOfKey = 0;                // a key of the interactive mode
constexpr int lineOfHost = -1;              // the host itself: the stops on the way out
constexpr int lineOfPage = -2;              // the control page (--web)

// "key", "host" or "web": the source of a call of no script line.
constexpr const char *callSource(int line) noexcept {
    return line == lineOfKey ? "key" : line == lineOfPage ? "web" : "host";
}

struct CallRecord {
    std::int64_t timeMs = 0;
    int line = 0;                           // script line (> 0), or lineOfKey, lineOfHost, lineOfPage
    std::string command;                    // "move 3000 0 0"
    std::string function;                   // "kovax_movePtz"
    std::vector<std::int64_t> args;
    std::int32_t result = 0;
    std::uint8_t camera = 1;                // the camera of the event, 1..7
};

// One field of an inquiry's answer, named by its register.
struct AnswerField {
    std::string name;                       // "zoom position"
    std::int64_t value = 0;
};

// What became of a frame, as the session decided it. Every printer (text,
// JSON, the timeline, the status line) takes the fate from the records and
// never reads it again from the reply bytes.
enum class Fate : std::uint8_t {
    open,          // still waits for a reply; on a reply: the reply did not end its frame
    unawaited,     // waits for no reply: a broadcast, a frame to no camera of the run
    unsent,        // the write failed: it never left
    completed,
    error,         // FrameFate::errorCode says which
    cancelled,     // FrameFate::cancelledBy says by what
    unanswered,    // a timeout ran out; the UnansweredRecord says which reply is missing
    cutOff,        // the connection closed or the line failed while it waited
    notWaited,     // the run was stopped before its replies could come
    ambiguous,     // its replies could no longer be told from a late camera's replies to an earlier frame
};

struct FrameFate {
    Fate fate = Fate::open;
    std::uint8_t errorCode = 0;             // Fate::error: the VISCA error code (02 syntax, ...)
    // Fate::cancelled: the id of the run's cancel or IF_Clear that did it;
    // 0: the camera cancelled it on its own.
    std::uint64_t cancelledBy = 0;
};

// True for a fate that ends the frame's wait.
inline bool ended(Fate f) noexcept { return f != Fate::open; }

// One message from the camera and the frame it answers.
struct ReplyRecord {
    std::vector<std::uint8_t> bytes;
    std::string meaning;                    // "ACK, socket 1"
    std::int64_t timeMs = 0;                // when it arrived
    std::optional<std::uint64_t> tick;      // the answered frame's tick; none: answers no frame
    std::vector<std::uint8_t> frame;        // the answered frame's bytes
    std::vector<AnswerField> fields;        // an inquiry's answer, read into its fields
    std::uint8_t camera = 1;                // the camera of the event, 1..7
    std::uint64_t frameId = 0;              // the answered frame's id; 0: answers no frame
    FrameFate ended;                        // the fate this reply gave its frame; open: none yet
    std::int64_t lateMs = 0;                // > 0: came this long after its frame, which was given up
};

// A frame as it leaves. Replies that came before anything else was
// reported are carried here; later ones are ReplyRecords of their own.
struct FrameRecord {
    std::uint64_t id = 0;                   // the run's frames are numbered from 1 as they leave
    std::int64_t timeMs = 0;
    std::uint64_t tick = 0;
    std::vector<std::uint8_t> bytes;
    std::string meaning;                    // from the command decoder
    std::vector<ReplyRecord> replies;
    std::string note;                       // a write error, a cut frame, ...
    std::uint8_t camera = 1;                // the camera of the event, 1..7
    // open while it waits; unawaited; or the fate its replies here gave it.
    FrameFate fate;
};

// A frame whose ACK, or whose completion after the ACK, did not come in time.
// Why a frame was left without its answer, when no timeout ran out: the
// link ended while it waited.
// byStop: the run was stopped (a second signal) before it could wait.
enum class CutOff : std::uint8_t { no, byClose, byLineFailure, byStop };

// The fate an unanswered record gives its frame.
inline Fate fateOf(CutOff c) noexcept {
    return c == CutOff::no ? Fate::unanswered : c == CutOff::byStop ? Fate::notWaited : Fate::cutOff;
}

struct UnansweredRecord {
    std::uint64_t frameId = 0;
    std::int64_t timeMs = 0;
    std::uint64_t tick = 0;                 // the frame's tick
    std::vector<std::uint8_t> frame;
    bool acknowledged = false;              // true: the completion is missing
    std::int64_t waitedMs = 0;              // the timeout that ran out
    CutOff cutOff = CutOff::no;             // else no timeout ran out
    std::uint8_t camera = 1;                // the camera of the event, 1..7
};

// A timer tick that has run; nothing is printed for it, but the timeline
// samples the camera's motion at each one.
struct TickRecord {
    std::int64_t timeMs = 0;
    std::uint64_t tick = 0;
};

// Ticks dropped after the host fell behind (a stall, a suspended process).
struct SkipRecord {
    std::int64_t timeMs = 0;
    std::uint64_t skipped = 0;
};

// The frames' outcomes, as the session counted them.
struct Outcomes {
    std::uint64_t frames = 0;               // frames sent, with those that wait for no reply
    std::uint64_t completed = 0;
    std::uint64_t errors = 0;               // frames answered with an error
    std::uint64_t unanswered = 0;           // with those cut off by the end of the link
    std::uint64_t cancelled = 0;            // by the camera, a cancel or IF_Clear; shown when some were
    std::uint64_t cancelledByCamera = 0;    // of those, by the camera on its own: a failure
    std::uint64_t notWaited = 0;            // the run was stopped first; shown when some were
    std::uint64_t ambiguous = 0;            // shown when some were
};

// One camera's share of the end counts.
struct CameraCounts {
    std::uint8_t camera = 1;
    Outcomes outcomes;
};

// Why a run ended.
enum class EndReason : std::uint8_t { scriptDone, quit, signal, connectionClosed, lineError, usage };

struct EndRecord {
    std::int64_t timeMs = 0;
    std::uint64_t ticks = 0;
    Outcomes outcomes;
    std::uint64_t unmatched = 0;            // replies that answered no frame; shown when some came
    // With several cameras, each one's share, camera 1 first; empty with one.
    std::vector<CameraCounts> cameras{};
    EndReason reason = EndReason::scriptDone;
    int signal = 0;                         // EndReason::signal: its number
};


// One field of the simulated camera's final state, as the camera writes it
// for people and as JSON.
struct StateField {
    std::string key;                        // "pan_tilt", "presets_stored", ...
    std::string label;                      // "pan/tilt", "presets stored", ...
    std::string text;                       // for people: "2 5", "none"
    std::string json;                       // the value as JSON: [2,5], null, 83.00
};

struct StateRecord {
    std::vector<StateField> fields;
    std::uint8_t camera = 0;                // with several cameras, whose state; 0: the only one
};

// The capabilities as the driver announced them, read: plain values, so
// that the printers need not know the driver's reader.
struct ListedCapabilities {
    std::int32_t presetFirst = 0;
    std::int32_t presetLast = 0;
    std::string interfaceType;              // "RS232"
    std::string settingsText;               // "9600,8N1"
    std::string settingsWords;              // "9600 baud, 8 data bits, no parity, 1 stop bit"
    std::int32_t timerIntervalMs = 0;
    std::string addressOffered;
};

struct ListRecord {
    std::vector<std::string> models;
    std::string capabilitiesText;
    ListedCapabilities capabilities;
};

// Where a simulated camera pointed at one moment: degrees and whole zoom
// steps.
struct PointingRecord {
    std::int64_t timeMs = 0;
    double panDeg = 0;                      // positive is right
    double tiltDeg = 0;                     // positive is up
    std::int64_t zoom = 0;                  // zoom position, 0 is wide
};

// An error that ends the run or that the tool reports on standard error.
struct ErrorRecord {
    std::string message;
};

} // namespace ptzhost

#endif
