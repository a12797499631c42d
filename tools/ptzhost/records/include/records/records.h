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

// What became of a frame, as the session decided it, once: the frame's
// FrameEndRecord says it, and every printer (text, JSON, the timeline, the
// status line, the page) takes it from there.
enum class Fate : std::uint8_t {
    unawaited,     // waits for no reply: a broadcast, a frame to no camera of the run
    completed,
    error,         // FrameEndRecord::errorCode says which
    cancelled,     // FrameEndRecord::cancelledBy says by what
    unanswered,    // a reply is missing: FrameEndRecord::missing, after waitedMs, for waitEnded
    cutOff,        // the connection closed or the line failed while it waited
    notWaited,     // the run was stopped before its replies could come
    ambiguous,     // its replies could no longer be told from a late camera's replies to an earlier frame
};

// Which reply an unanswered frame lacks.
enum class Missing : std::uint8_t { none, ack, completion };

// Why the wait for a missing reply ended.
enum class WaitEnd : std::uint8_t {
    none,
    timeout,       // --reply-timeout ran out
    recallLimit,   // a preset recall's own time limit for its completion ran out
    socketReused,  // the camera acknowledged a later frame in the socket this one held
    runEnd,        // the run ended with the reply still owed
    closed,        // the connection was closed by the camera
    lineFailure,   // the line failed
    stopped,       // the run was stopped before it could wait (a second signal)
    linkLost,      // the link to the camera was lost (and ptzhost set out to get it back)
};

// One message from the camera and the frame it answers. The reply decides
// nothing by itself: the frame's end, when it comes, is a FrameEndRecord.
struct ReplyRecord {
    // Why a reply answers no frame (frameId 0).
    enum class Stray : std::uint8_t {
        none,
        noFrame,       // no frame waits for a reply of its kind
        neverSent,     // over VISCA over IP: its sequence number is of no message sent
        alreadyEnded,  // over VISCA over IP: its message's exchange had already ended
        late,          // a late reply for one of lateFrames frames given up; which, no one can tell
    };
    std::vector<std::uint8_t> bytes;
    std::string meaning;                    // "ACK, socket 1"
    std::int64_t timeMs = 0;                // when it arrived
    std::optional<std::uint64_t> tick;      // the answered frame's tick; none: answers no frame
    std::vector<std::uint8_t> frame;        // the answered frame's bytes
    std::vector<AnswerField> fields;        // an inquiry's answer, read into its fields
    std::uint8_t camera = 1;                // the camera of the event, 1..7
    std::uint64_t frameId = 0;              // the answered frame's id; 0: answers no frame
    Stray stray = Stray::none;
    std::optional<std::uint32_t> sequence;  // over VISCA over IP: the sequence number it carries
    // > 0: a late reply, at least this long after the frame it answers, which
    // had been given up; the delay is certain (with several frames it could
    // answer, the time since the youngest of them left).
    std::int64_t lateMs = 0;
    std::uint64_t lateFrames = 0;           // Stray::late: how many given-up frames it could answer
    // It could also be the late reply of the given-up frame of this tick:
    // the frame it was matched to ends ambiguous.
    std::optional<std::uint64_t> doubtTick;
};

// A frame as it leaves. Replies that came before anything else was
// reported are carried here; later ones are ReplyRecords of their own.
// A frame that could not be written never left: it has no record.
struct FrameRecord {
    std::uint64_t id = 0;                   // the run's frames are numbered from 1 as they leave
    std::int64_t timeMs = 0;
    std::uint64_t tick = 0;
    std::vector<std::uint8_t> bytes;
    std::string meaning;                    // from the command decoder
    std::vector<ReplyRecord> replies;
    std::string note;                       // where a host-made frame came from, a cut frame
    std::uint8_t camera = 1;                // the camera of the event, 1..7
};

// The end of a frame's exchange, emitted once, when its fate is final.
struct FrameEndRecord {
    std::uint64_t frameId = 0;
    std::int64_t timeMs = 0;                // when the fate was decided
    std::uint64_t tick = 0;                 // the frame's tick
    std::vector<std::uint8_t> frame;
    std::uint8_t camera = 1;                // the camera of the event, 1..7
    Fate fate = Fate::unawaited;
    std::uint8_t errorCode = 0;             // Fate::error: the VISCA error code (02 syntax, ...)
    // Fate::cancelled: the id of the run's cancel or IF_Clear that did it;
    // 0: the camera cancelled it on its own.
    std::uint64_t cancelledBy = 0;
    std::vector<std::uint8_t> matchedBy;    // the reply that ended it, when one did
    // Fate::unanswered, cutOff, notWaited: the reply it lacks, how long it
    // was waited for (since it left, or since its ACK) and why the wait ended.
    Missing missing = Missing::none;
    std::int64_t waitedMs = 0;
    WaitEnd waitEnded = WaitEnd::none;
    std::uint8_t socket = 0;                // the socket it held (WaitEnd::socketReused)
    // Fate::ambiguous: the tick of the given-up frame whose reply it may have taken.
    std::optional<std::uint64_t> doubtTick;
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
    std::uint64_t late = 0;                 // late replies to frames given up; shown when some came
    // Frames the drivers wrote while the camera was away (--reconnect),
    // dropped unsent: a failure of the run; shown when some were.
    std::uint64_t dropped = 0;
    std::uint64_t losses = 0;               // how often the camera went away; shown when it did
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

// The link to the camera as it changes while ptzhost reconnects
// (--reconnect): lost, each attempt that failed to get it back, and back.
struct LinkRecord {
    enum class State : std::uint8_t {
        lost,      // the camera went away: the next attempt comes in nextInMs
        retrying,  // attempt `attempt` failed (reason); the next comes in nextInMs
        back,      // attempt `attempt` got the camera back, after awayMs
    };
    State state = State::lost;
    std::int64_t timeMs = 0;
    std::string link;                       // the link's name: "tcp:127.0.0.1:5678"
    std::string reason;                     // lost, retrying: what failed
    std::uint64_t attempt = 0;              // retrying, back: the attempt's number, from 1
    std::int64_t nextInMs = 0;              // lost, retrying
    std::int64_t awayMs = 0;                // back
    // back: the frames the drivers wrote while the camera was away, dropped
    // unsent, with those of the ticks' queue: none is sent late.
    std::uint64_t dropped = 0;
};

// An error that ends the run or that the tool reports on standard error.
struct ErrorRecord {
    std::string message;
};

// Something the run noticed that the user should know; report/ words it,
// and it goes to standard error and to JSON (a "warning" event).
struct WarningRecord {
    enum class Kind : std::uint8_t {
        unasked,       // a reply with no frame waiting for it (example: its bytes)
        neverSent,     // over VISCA over IP: a reply for a sequence number never sent
        repeated,      // over VISCA over IP: a reply for a message whose exchange had ended
        late,          // a reply came delayMs after its frame, later than replyTimeoutMs
        lineLost,      // the line was lost while the camera was left doing what `left` says
        params,        // the --params text reaches no camera as the user may think; `text` says how
        openPage,      // the control page serves `address`, beyond this machine, with no password
        notSent,       // a frame (`example`) waited delayMs for its turn and was given up unsent; `text` says why
    };
    Kind kind = Kind::unasked;
    std::int64_t timeMs = 0;
    std::string example;                    // unasked, neverSent, repeated: the reply's bytes; notSent: the frame's
    std::int64_t delayMs = 0;               // late; notSent: how long it waited
    std::int64_t replyTimeoutMs = 0;        // late
    std::vector<std::string> left;          // lineLost: "panning", "zoom driving", ...
    std::string text;                       // params: what the driver makes of the text; notSent: why
    std::string address;                    // openPage: the page's address as given
    std::uint8_t camera = 1;
};

} // namespace ptzhost

#endif
