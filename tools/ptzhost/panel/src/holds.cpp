/*
 * Remembers which page, by its client string, keeps each camera moving or focusing, and when that
 * page was last heard. moved and focused set the holder; lapsed ends the holds of pages silent for
 * lapseMs and leaves a mark, which stoppedWhileQuiet hands once to the page concerned; releasedBy
 * ends one page's holds without a mark. Only the maps change here: the returned LetGo entries tell
 * the caller what was let go.
 */
#include "panel/holds.h"

namespace ptzhost {

void Holds::heard(const std::string &client, std::int64_t nowMs) {
    if (lastHeard_.size() >= mostClients && lastHeard_.find(client) == lastHeard_.end()) {
        forgetSilent(nowMs);
        if (lastHeard_.size() >= mostClients) {
            return; // every page remembered is live: this one counts only by its own requests
        }
    }
    lastHeard_[client] = nowMs;
}

void Holds::moved(std::uint8_t camera, const std::string &client, bool moving) {
    Camera &c = cameras_[camera];
    c.moving = moving;
    c.movedBy = moving ? client : std::string();
    // Any newer movement command, a stop too, voids the mark, so a page is not told of a lapse
    // that has been overtaken.
    c.movementLapsedFor.clear();
}

void Holds::focused(std::uint8_t camera, const std::string &client, bool driving) {
    Camera &c = cameras_[camera];
    c.focusing = driving;
    c.focusedBy = driving ? client : std::string();
    c.focusLapsedFor.clear();
}

template <typename Gone> std::vector<LetGo> Holds::letGo(Gone gone) {
    std::vector<LetGo> stops;
    for (auto &[number, c] : cameras_) {
        // gone is asked only while the hold is active, so the empty holder of an idle camera never
        // matches.
        LetGo stop{number, c.moving && gone(c.movedBy), c.focusing && gone(c.focusedBy)};
        if (stop.movement) {
            c.moving = false;
            c.movedBy.clear();
        }
        if (stop.focus) {
            c.focusing = false;
            c.focusedBy.clear();
        }
        if (stop.movement || stop.focus) {
            stops.push_back(stop);
        }
    }
    return stops;
}

std::vector<LetGo> Holds::lapsed(std::int64_t nowMs) {
    const auto quiet = [&](const std::string &client) {
        const auto heard = lastHeard_.find(client);
        // A page that was never heard, or found no room in the map, is quiet at once; silence of
        // exactly lapseMs counts as lapsed.
        return heard == lastHeard_.end() || nowMs - heard->second >= lapseMs;
    };
    // The marks must be set before letGo, which clears the holders' names they are copied from.
    for (auto &[number, c] : cameras_) {
        if (c.moving && quiet(c.movedBy)) {
            c.movementLapsedFor = c.movedBy;
        }
        if (c.focusing && quiet(c.focusedBy)) {
            c.focusLapsedFor = c.focusedBy;
        }
    }
    return letGo(quiet);
}

std::vector<LetGo> Holds::stoppedWhileQuiet(const std::string &client) {
    std::vector<LetGo> told;
    // Without this test an empty client would equal the cleared marks of every camera.
    if (client.empty()) {
        return told; // a request that names no page holds nothing it could take up again
    }
    for (auto &[number, c] : cameras_) {
        LetGo stop{number, c.movementLapsedFor == client, c.focusLapsedFor == client};
        if (stop.movement) {
            c.movementLapsedFor.clear();
        }
        if (stop.focus) {
            c.focusLapsedFor.clear();
        }
        if (stop.movement || stop.focus) {
            told.push_back(stop);
        }
    }
    return told;
}

std::vector<LetGo> Holds::releasedBy(const std::string &client) {
    return letGo([&](const std::string &holder) { return holder == client; });
}

bool Holds::holding(std::uint8_t camera) const {
    const auto c = cameras_.find(camera);
    return c != cameras_.end() && (c->second.moving || c->second.focusing);
}

bool Holds::holdsAny(const std::string &client) const {
    for (const auto &[number, c] : cameras_) {
        if ((c.moving && c.movedBy == client) || (c.focusing && c.focusedBy == client)) {
            return true;
        }
    }
    return false;
}

// A silent page stays remembered while it holds a camera, so the map can still be full afterwards
// and heard must check its size again.
void Holds::forgetSilent(std::int64_t nowMs) {
    std::erase_if(lastHeard_, [&](const auto &entry) {
        return nowMs - entry.second >= lapseMs && !holdsAny(entry.first);
    });
}

} // namespace ptzhost
