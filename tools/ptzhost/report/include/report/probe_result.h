// What a probe of the line found: whether the broadcasts came back, and
// what each camera answered. The probe in session/ fills it in; the
// report's table and JSON event show it.
#ifndef PTZHOST_REPORT_PROBE_RESULT_H
#define PTZHOST_REPORT_PROBE_RESULT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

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
    bool interrupted = false;                // a stop request ended it before it was done
    // Cameras that answered Address Set; with no answer to it, address 1 is
    // still asked (some network cameras take no broadcasts) and counts if it
    // answers.
    std::size_t answered() const noexcept {
        std::size_t n = 0;
        for (const ProbedCamera &c : cameras) {
            n += nextAddress || c.answered() ? 1u : 0u;
        }
        return n;
    }
};

} // namespace ptzhost

#endif
