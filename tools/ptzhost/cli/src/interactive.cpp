/*
 * Drives one or more cameras from key presses while the driver keeps ticking. Between ticks,
 * runInteractive polls the terminal and hands each key to a Keyboard, which turns latched
 * directions, the speed level or a typed line into calls on the HostSession. After a tick the
 * Keyboard looks at the frames sent, and the status line is rebuilt from its own state and the
 * session's. Leaving takes several steps: the cameras are stopped, the session settles or goes
 * idle, and the terminal is restored before the session wraps up.
 */
#include "cli/interactive.h"

#include <algorithm>
#include <chrono>

#include "report/warnings.h"
#include "script/command.h"
#include "script/script.h"
#include "script/script_runner.h"
#include "terminal/keymap.h"
#include "terminal/terminal.h"
#include "visca/catalogue.h"
#include "visca/hex.h"

namespace ptzhost {
namespace {

constexpr int slowest = 1;
constexpr int fastest = 8;
// Longest single wait for a key, so that the session is serviced and a stop request noticed even
// when the next tick is far off.
constexpr int keyPollMs = 10;
// Further characters are ignored once a typed line is this long.
constexpr std::size_t longestTyped = 200;

// Speeds at level n of 8: the top level is the largest the driver takes.
constexpr std::int32_t panSpeed(int level) { return level * DriveLimits::panMost / fastest; }
constexpr std::int32_t tiltSpeed(int level) { return level * DriveLimits::tiltMost / fastest; }
constexpr std::int32_t zoomSpeed(int level) { return level * DriveLimits::zoomMost / fastest; }
constexpr std::int32_t focusSpeed(int level) { return level * DriveLimits::focusMost / fastest; }
static_assert(panSpeed(1) == 1000 && tiltSpeed(1) == 623 && zoomSpeed(1) == 10 && focusSpeed(1) == 125,
              "each level is a whole share of the fastest");

// finishing waits for session.settled(), leaving only for session.idle(). Once out of running, the
// phase does not return to it.
enum class Phase { running, finishing, leaving };

// What the keyboard has asked of one camera. Each axis is latched: an
// arrow starts the move, the opposite arrow stops it, space stops
// everything.
struct Controls {
    int pan = 0;   // -1 left, 0, 1 right
    int tilt = 0;  // -1 down, 0, 1 up
    int zoom = 0;  // -1 wide, 0, 1 tele
    int focus = 0; // -1 far, 0, 1 near
    std::string focusMode = "unknown"; // from the last focus-mode frame sent
};

// Moves one way, or stops the axis if it was moving the other way.
void steer(int &axis, int direction) {
    // An axis at -1 steered by 1 goes to 0, and a second press takes it to 1. Pressing the way it
    // already moves changes nothing.
    axis = axis == -direction ? 0 : direction;
}

std::string axisText(const char *name, int dir, const char *plus, const char *minus,
                     std::int32_t speed) {
    // The speed is left out at rest; otherwise the sign picks the word, so pan with dir -1 and
    // speed 1000 reads "pan left 1000".
    if (dir == 0) {
        return std::string(name) + " stop";
    }
    return std::string(name) + " " + (dir > 0 ? plus : minus) + " " + std::to_string(speed);
}

// Keeps the directions asked of each camera, and one speed level shared by them all. Choosing
// another camera leaves the first one's latches as they were, so it can go on moving. The session
// and the terminal are held by reference and must outlive this object.
class Keyboard {
public:
    Keyboard(HostSession &session, RawTerminal &terminal)
        : session_(session), terminal_(terminal), controls_(session.cameras()) {}

    void handle(const KeyPress &key);
    void afterTick();
    // Prints the typed frame's replies once they are in, while it is
    // still the last frame sent.
    void showTypedAnswer();
    std::string status() const;
    Phase phase() const { return phase_; }

private:
    // The chosen camera's controls.
    Controls &c() { return controls_[session_.selected() - 1u]; }
    // Cameras count from 1 and the vector from 0: camera 3 uses controls_[2].
    const Controls &c() const { return controls_[session_.selected() - 1u]; }
    // The keys' calls, as their script lines make them, from the keyboard
    // (lineOfKey).
    void send(Command command, const CommandNumbers &numbers = {}) { runCall(session_, callStep(command, numbers)); }
    void sendMove() {
        // The three axes go in one call, so a change to one repeats the current speed of the
        // others; a direction of 0 makes that axis 0.
        send(Command::move, {c().pan * panSpeed(level_), c().tilt * tiltSpeed(level_), c().zoom * zoomSpeed(level_)});
    }
    void sendFocus() { send(Command::focus, {c().focus * focusSpeed(level_)}); }
    // A key while a command line is typed: ':' starts it, Enter sends it,
    // Esc drops it, Backspace takes back a character.
    void type(const KeyPress &key);
    void runTyped(const std::string &line);

    // Stops the chosen camera.
    void stopOne() {
        // Cleared before sendMove, which reads the latches. The move is sent even when all three
        // were at rest, the focus stop only when focus was moving.
        c().pan = c().tilt = c().zoom = 0;
        sendMove();
        if (c().focus != 0) {
            c().focus = 0;
            sendFocus();
        }
    }
    // Stops every camera, the chosen one last, so that it stays chosen.
    void stopAll() {
        const std::uint8_t chosen = session_.selected();
        for (std::uint8_t n = 1; n <= session_.cameras(); ++n) {
            // stopOne acts on the selected camera, so each one must be selected first; one that
            // cannot be selected is skipped.
            if (n != chosen && session_.select(n)) {
                stopOne();
            }
        }
        session_.select(chosen);
        stopOne();
    }

    HostSession &session_;
    RawTerminal &terminal_;
    std::vector<Controls> controls_; // camera 1 first
    // Starts at half of the top speed.
    int level_ = 4;
    Phase phase_ = Phase::running;
    // frames() as afterTick last saw it, so that a tick that sent nothing costs no decoding.
    std::uint64_t framesSeen_ = 0;
    bool typing_ = false;
    std::string typed_;
    std::uint64_t typedFrame_ = 0; // frames() once the typed frame left; 0: none waits to be shown
};

std::string frameLine(const FrameRecord &frame) {
    std::string answer;
    for (const ReplyRecord &reply : frame.replies) {
        answer += (answer.empty() ? "" : "; ") + visca::hexBytes(reply.bytes) + " " + reply.meaning;
    }
    return visca::hexBytes(frame.bytes) + " " + frame.meaning + (answer.empty() ? "" : "  <- " + answer);
}

void Keyboard::showTypedAnswer() {
    if (typedFrame_ == 0) {
        return;
    }
    if (session_.frames() != typedFrame_) {
        typedFrame_ = 0; // another frame left first; the answer is in the report
        return;
    }
    // Without a reply the wait goes on, and a later call looks again. Once printed, the wait is
    // over, so the frame is shown a single time.
    if (!session_.latestFrame().replies.empty()) {
        terminal_.printLine(frameLine(session_.latestFrame()));
        typedFrame_ = 0;
    }
}

void Keyboard::type(const KeyPress &key) {
    const char c = key.text;
    if (c == '\r' || c == '\n') {
        // typed_ keeps its text here and on Esc; the ':' key clears it when the next line starts.
        typing_ = false;
        runTyped(typed_);
    } else if (c == '\x7f' || c == '\b') {
        if (!typed_.empty()) {
            typed_.pop_back();
        }
    } else if (c == '\x1b') {
        typing_ = false;
    } else if (c >= ' ' && c <= '~' && typed_.size() < longestTyped) {
        typed_ += c;
    }
}

// The script's own parser reads the line, so that a typed send, inquire
// or camera line is checked as a script line is; nothing is sent when it
// fails.
void Keyboard::runTyped(const std::string &line) {
    std::vector<std::string> errors;
    ScriptRules rules;
    // Lets the parser check 'camera K' against the cameras this session has.
    rules.cameras = session_.cameras();
    std::vector<Step> steps = parseScript(line, "typed", rules, errors);
    if (!errors.empty()) {
        const std::string &why = errors.front();
        // Only the first error is shown, and its text up to the first ": " gives way to the prefix
        // used here.
        terminal_.printLine("typed command: " + why.substr(why.find(": ") + 2));
        return;
    }
    for (Step &step : steps) {
        if (step.kind == StepKind::camera) {
            // The choice outlasts the typed line: the arrow keys then drive this camera too.
            session_.select(step.camera);
            continue;
        }
        // A typed move would change the camera without changing the latches, and the status line
        // would no longer match it.
        if (step.kind != StepKind::send && step.kind != StepKind::inquire) {
            terminal_.printLine("typed command: expected 'send HEX', 'inquire NAME' or 'camera K', got '" +
                                step.text + "'");
            return;
        }
        // Replaces the line number from the parser, so the call counts as a key's.
        step.line = lineOfKey;
        // The frame count tells whether the call sent a frame at once. If it did, the new count
        // marks that frame as the one whose answer is awaited.
        const std::uint64_t before = session_.frames();
        runCall(session_, step);
        if (session_.frames() != before) {
            typedFrame_ = session_.frames();
            showTypedAnswer();
        }
    }
}

void Keyboard::handle(const KeyPress &key) {
    // While a line is typed, q and space are text, not commands. The interrupt key still gets
    // through, drops the line and stops the cameras.
    if (typing_ && key.key != Key::interrupt) {
        type(key);
        return;
    }
    typing_ = false;
    // After the first quit the motion keys do nothing, so a stopped camera is not set moving
    // again; a second quit or an interrupt shortens the wait.
    if (phase_ != Phase::running) {
        if (key.key == Key::quit || key.key == Key::interrupt) {
            phase_ = Phase::leaving;
        }
        return;
    }
    switch (key.key) {
    case Key::left: steer(c().pan, -1); sendMove(); break;
    case Key::right: steer(c().pan, 1); sendMove(); break;
    case Key::up: steer(c().tilt, 1); sendMove(); break;
    case Key::down: steer(c().tilt, -1); sendMove(); break;
    case Key::zoomTele: steer(c().zoom, 1); sendMove(); break;
    case Key::zoomWide: steer(c().zoom, -1); sendMove(); break;
    case Key::focusNear: steer(c().focus, 1); sendFocus(); break;
    case Key::focusFar: steer(c().focus, -1); sendFocus(); break;
    case Key::focusAuto: send(Command::focusAuto); break;
    case Key::focusManual: send(Command::focusManual); break;
    case Key::recall: send(Command::presetRecall, {key.preset}); break;
    case Key::store: send(Command::presetStore, {key.preset}); break;
    case Key::slower:
    case Key::faster:
        // At level 8 faster stays at 8, and at level 1 slower stays at 1.
        level_ = std::clamp(level_ + (key.key == Key::faster ? 1 : -1), slowest, fastest);
        // A moving axis keeps the speed it was last sent, so the new level has to be sent again.
        // At rest it counts from the next move on.
        if (c().pan != 0 || c().tilt != 0 || c().zoom != 0) {
            sendMove();
        }
        if (c().focus != 0) {
            sendFocus();
        }
        break;
    case Key::stop: stopOne(); break;
    case Key::command:
        typing_ = true;
        typed_.clear();
        break;
    case Key::quit:
        stopAll();
        phase_ = Phase::finishing;
        terminal_.printLine("leaving: the driver finishes its queue and the focus countdown "
                            "(q again to leave sooner)");
        break;
    case Key::interrupt:
        // Stops the cameras as quit does, but goes straight to leaving, without waiting for the
        // session to settle.
        stopAll();
        phase_ = Phase::leaving;
        break;
    case Key::none:
    case Key::other: break;
    }
}

void Keyboard::afterTick() {
    if (session_.frames() == framesSeen_) {
        return;
    }
    framesSeen_ = session_.frames();
    // Looks at each camera's last frame, not just the newest one, since frames may have gone to
    // several cameras since the last look.
    for (std::uint8_t n = 1; n <= session_.cameras(); ++n) {
        const visca::Decoded d = visca::decode(session_.lastFrame(n).bytes);
        // The fault is tested first, so row is read only for a frame that decoded.
        if (d.fault == visca::FrameFault::none && d.row->op == visca::Op::set &&
            d.row->reg == visca::Register::focusMode) {
            controls_[n - 1u].focusMode = d.row->value == 0x03 ? "manual" : "auto";
        }
    }
}

std::string Keyboard::status() const {
    if (typing_) {
        return ":" + typed_ + "_   (send HEX, inquire NAME or camera K; Enter sends, Esc drops)";
    }
    const FrameRecord &last = session_.lastFrame();
    std::string answer;
    for (const ReplyRecord &reply : last.replies) {
        answer += (answer.empty() ? "" : ", ") + reply.meaning;
    }
    if (!last.note.empty()) {
        answer += (answer.empty() ? "" : ", ") + last.note;
    }
    // "none" means that no frame was sent yet, "?" that the last one has neither a reply nor a
    // note.
    const std::string lastText =
        last.bytes.empty() ? "none" : last.meaning + " <- " + (answer.empty() ? "?" : answer);
    const std::string camera =
        session_.cameras() > 1 ? "camera " + std::to_string(session_.selected()) + ": " : std::string();
    const std::string away = session_.away() ? "camera away, reconnecting | " : "";
    return away + camera + axisText("pan", c().pan, "right", "left", panSpeed(level_)) + ", " +
           axisText("tilt", c().tilt, "up", "down", tiltSpeed(level_)) + ", " +
           axisText("zoom", c().zoom, "tele", "wide", zoomSpeed(level_)) + ", " +
           axisText("focus", c().focus, "near", "far", focusSpeed(level_)) + " | focus " +
           c().focusMode + " | speed " + std::to_string(level_) + "/8 | tick " +
           std::to_string(session_.ticks()) + " | last: " + lastText;
}

// Each change of the link, on a line of its own above the status line:
// the line format is muted while the screen owns the terminal.
class LinkLines final : public Sink {
public:
    explicit LinkLines(RawTerminal &terminal) noexcept : terminal_(terminal) {}
    void link(const LinkRecord &r) override {
        terminal_.printLine(std::string("link ") + linkStateName(r.state) + ": " + linkText(r));
    }

private:
    RawTerminal &terminal_;
};

} // namespace

// Returns false with the error when the terminal cannot be entered or the device failed; a quit or
// a stop request alone gives true.
bool runInteractive(HostSession &session, Output &output, std::string &error) {
    RawTerminal terminal;
    if (!terminal.enter(error)) {
        return false;
    }
    output.setMuted(true);
    terminal.printLine("keys: arrows pan/tilt, + - zoom, n f focus near/far, a m focus auto/manual, "
                       "1-6 recall, shift+1-6 store, [ ] speed, space stop, : send/inquire, q quit");
    Keyboard keyboard(session, terminal);
    LinkLines links(terminal);
    output.addSink(links);
    terminal.showStatus(keyboard.status());
    while (session.deviceError().empty() && !session.mustStop()) {
        const auto due = session.nextTickDue();
        while (TickClock::Clock::now() < due && session.deviceError().empty() && !session.mustStop()) {
            // With 200 ms left to the tick it waits 10 ms at most, with 4 ms left only 4, so keys
            // do not delay the tick.
            const int wait = static_cast<int>(std::min<std::int64_t>(TickClock::msUntil(due), keyPollMs));
            const KeyPress key = terminal.readKey(wait);
            if (key.key != Key::none) {
                keyboard.handle(key);
                terminal.showStatus(keyboard.status());
            }
            // Runs after every poll, with or without a key, so the session is not left idle until
            // the next tick.
            session.service(TickClock::Clock::now());
            keyboard.showTypedAnswer();
        }
        // The inner loop also ends on a stop request, and then no further tick is started.
        if (session.mustStop()) {
            break;
        }
        session.runTick();
        keyboard.showTypedAnswer();
        keyboard.afterTick();
        terminal.showStatus(keyboard.status());
        // Checked after a tick, so the stop calls made by a quit key get at least one tick before
        // the loop can end here.
        const bool done = keyboard.phase() == Phase::finishing ? session.settled()
                          : keyboard.phase() == Phase::leaving ? session.idle()
                                                                : false;
        if (done) {
            break;
        }
    }
    // links is a local object, so the output must let go of it before this function returns. The
    // terminal is restored before the output is unmuted, which keeps ordinary lines off the raw
    // screen.
    output.removeSink(links);
    terminal.leave();
    output.setMuted(false);
    session.wrapUp(EndReason::quit);
    // Read after wrapUp, so a device failure during the wrap-up counts as well.
    error = session.deviceError();
    return error.empty();
}

} // namespace ptzhost
