// ptzhost --probe: which cameras are on the line, and at which addresses.
// IF_Clear (88 01 00 01 FF) and Address Set (88 30 01 FF) go out as
// broadcasts; the answer to Address Set names the next free address, so N
// cameras answered. Each address then gets the version, pan/tilt, zoom and
// focus mode inquiries. Address Set renumbers the chain from 1, as every
// VISCA host does at start.
#ifndef PTZHOST_CLI_PROBE_H
#define PTZHOST_CLI_PROBE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/link.h"

namespace ptzhost {

// The version answer: vendor, model and ROM words, the number of sockets.
struct VersionInfo {
    std::uint16_t vendor = 0;
    std::uint16_t model = 0;
    std::uint16_t rom = 0;
    std::uint8_t sockets = 0;
};

// Pan and tilt as the position answer gives them: signed hundredths of a
// degree, positive right and up.
struct PanTiltPosition {
    std::int16_t pan = 0;
    std::int16_t tilt = 0;
};

struct ProbedCamera {
    std::uint8_t address = 0; // the VISCA address: header 8x
    // The --address value that reaches it: the driver counts from 0 and
    // sends address N with the header 8(N+1).
    int addressOption() const noexcept { return address - 1; }
    std::optional<VersionInfo> version;
    std::optional<PanTiltPosition> panTilt;
    std::optional<std::uint16_t> zoom;
    std::optional<bool> autoFocus; // the focus mode: true auto, false manual
    bool answered() const noexcept { return version || panTilt || zoom || autoFocus; }
};

struct ProbeResult {
    bool interfaceCleared = false;           // IF_Clear came back
    std::optional<std::uint8_t> nextAddress; // from the Address Set answer
    std::vector<ProbedCamera> cameras;
    // Cameras that answered Address Set; with no answer to it, address 1 is
    // still asked (some network cameras take no broadcasts) and counts if it
    // answers.
    std::size_t answered() const noexcept;
};

// Waits at most replyTimeoutMs for each answer. False, with error, only
// when the link fails; cameras that stay quiet are in the result. Once
// stopRequested() is true, it asks nothing more and returns what it has.
bool probe(Link &link, int replyTimeoutMs, ProbeResult &result, std::string &error,
           bool (*stopRequested)() noexcept = nullptr);

} // namespace ptzhost

#endif
