// camsim's command line, read by the command-line reader ptzhost uses too.
#ifndef CAMSIM_APP_OPTIONS_H
#define CAMSIM_APP_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "camsim/reply_queue.h"
#include "camsim_app/event_schedule.h"
#include "camsim_app/faults.h"

namespace camsim::app {

enum class Transport : std::uint8_t { pty, tcp, udp };

// One --listen: where an endpoint listens.
struct Listen {
    Transport transport = Transport::pty;
    std::string host = "127.0.0.1";  // a name, an IPv4 or an IPv6 address (no brackets)
    std::uint16_t port = 0;          // 0: the system chooses (printed)
    friend bool operator==(const Listen &, const Listen &) = default;
};

// How the camera answers (--profile NAME).
enum class Profile : std::uint8_t {
    instant,  // at once, as the chain gives the replies
    measured, // at the latencies measured on a camera over TCP, with their spread, seeded
    ipCamera, // an IP camera's rules: 5 controllers at most, no network change over IP
    rawPort,  // a raw-port camera: raw VISCA on TCP 5678 and UDP 1259, no header
};
std::string_view profileName(Profile profile) noexcept;

// What --grade fails on.
enum class Grade : std::uint8_t { none, breaches, strict };

// Where --web listens.
struct WebAddress {
    std::string host; // without brackets
    std::uint16_t port = 0;
};

// False in a build without the web layer (Windows, or no cpp-httplib).
bool haveWebPage() noexcept;

struct Options {
    std::vector<Listen> listens;     // in the order given; a pty when none is
    std::optional<std::string> link; // --link PATH: a symlink to the pty
    std::uint8_t cameras = 1;
    std::uint32_t replyDelayMs = 0;
    FaultSettings faults;            // every --fault
    std::optional<std::uint64_t> seed; // --seed N; otherwise drawn from the clock
    std::uint32_t baud = 9600;       // the pty's pace; 0 for none
    bool instant = false;            // travel arrives at once
    bool baudGiven = false;          // --baud was given (it needs a pty)
    bool strictSequence = false;     // udp: answer a sequence number out of order with 0F 01
    bool json = false;
    Grade grade = Grade::none;       // exit status 1 when a controller broke a rule (strict: or met advice)
    std::optional<Profile> profile;  // --profile NAME
    bool replyDelayGiven = false;
    std::uint32_t idleAfterS = 0;    // a drive left running this long after the last message (0: never)
    std::optional<std::string> record; // --record FILE: JSON Lines of every message and reply
    std::optional<WebAddress> web;   // --web [HOST:]PORT
    std::vector<ScheduledEvent> events; // every --event, sorted by time
    bool exam = false;               // --exam: the recovery exam, then the end
    bool help = false;
    bool version = false;
};

// Reads the arguments after the program name; false with a one-line
// message for the user (without the program name) on a usage error.
bool parseOptions(const std::vector<std::string> &args, Options &options, std::string &error);
// Whether any --listen is of this transport.
bool listensOn(const Options &options, Transport transport) noexcept;
// The profile in force: the one given; with --grade and no --reply-delay
// measured, so that a card does not hang on the machine's timing;
// otherwise instant.
Profile profileOf(const Options &options) noexcept;
std::string usageText();

} // namespace camsim::app

#endif
