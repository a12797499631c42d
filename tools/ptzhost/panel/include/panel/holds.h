// Which page holds which camera moving, and when each page was last heard.
// A pan/tilt/zoom movement or a focus drive that a page started is held by
// that page until it lets go; a page sends a heartbeat while it is open, and
// one that has not been heard from for lapseMs while it holds a camera has
// lost its connection (closed, crashed, the network gone): its cameras are
// to be stopped. A page heard again after such a stop is told once which of
// its drives were stopped, so that what it still holds drives again. The
// clock is the caller's, in milliseconds.
#ifndef PTZHOST_PANEL_HOLDS_H
#define PTZHOST_PANEL_HOLDS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ptzhost {

// What one camera is to stop: its movement, its focus drive, or both.
struct LetGo {
    std::uint8_t camera = 1;
    bool movement = false;
    bool focus = false;
};

class Holds {
public:
    static constexpr std::int64_t lapseMs = 1000;
    // Pages remembered at once; a silent page that holds nothing is
    // forgotten first, so that pages coming and going do not grow the map.
    static constexpr std::size_t mostClients = 64;

    // Any request of client's counts as a heartbeat.
    void heard(const std::string &client, std::int64_t nowMs);
    // client asked camera for a movement (moving: not 0 0 0), or a focus
    // drive (driving: not 0). A stop lets go of that drive, whoever held it.
    void moved(std::uint8_t camera, const std::string &client, bool moving);
    void focused(std::uint8_t camera, const std::string &client, bool driving);

    // The drives held by clients not heard from for lapseMs; they are let go.
    std::vector<LetGo> lapsed(std::int64_t nowMs);
    // The drives client holds (it is closing); they are let go.
    std::vector<LetGo> releasedBy(const std::string &client);
    // The drives of client's that lapsed() let go and that no one has
    // driven since; each is told once. A page that still holds one asks
    // for it again.
    std::vector<LetGo> stoppedWhileQuiet(const std::string &client);

    bool holding(std::uint8_t camera) const;

private:
    struct Camera {
        bool moving = false;   // a movement is held, by movedBy
        bool focusing = false; // a focus drive is held, by focusedBy
        std::string movedBy;
        std::string focusedBy;
        std::string movementLapsedFor; // the page whose movement a lapse stopped, until told or driven again
        std::string focusLapsedFor;
    };
    // Lets go of every drive whose holder gone() names.
    template <typename Gone> std::vector<LetGo> letGo(Gone gone);
    bool holdsAny(const std::string &client) const;
    void forgetSilent(std::int64_t nowMs);

    std::map<std::string, std::int64_t> lastHeard_;
    std::map<std::uint8_t, Camera> cameras_;
};

} // namespace ptzhost

#endif
