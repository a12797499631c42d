/*
 * Starts camsim, keeps the line announcing where it listens, and picks the port or device path out
 * of that text on request.
 */
#include "camsim_process.h"

#include <cctype>

namespace camsimtest {

std::optional<unsigned> listeningPort(const std::string &line) {
    // "listening on udp 127.0.0.1:40123, ...", "listening on tcp [::1]:40123, ..."
    // or, in JSON, "address":"[::1]:40123": the port follows the address's
    // last colon.
    std::size_t at = line.find("\"address\":\"");
    if (at != std::string::npos) {
        at += 11;
    } else if ((at = line.find("listening on tcp ")) != std::string::npos ||
               (at = line.find("listening on udp ")) != std::string::npos) {
        at += 17;
    } else {
        return std::nullopt;
    }
    // The search runs back from the comma or quote that ends the address, so [::1]:40123 gives the
    // colon before 40123, not one inside the brackets.
    const std::size_t colon = line.rfind(':', line.find_first_of(",\"", at));
    if (colon == std::string::npos || colon < at || !std::isdigit(static_cast<unsigned char>(line[colon + 1]))) {
        return std::nullopt;
    }
    return static_cast<unsigned>(std::stoul(line.substr(colon + 1)));
}

std::optional<std::string> listeningPty(const std::string &line) {
    const std::size_t at = line.find("pty /");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    // Skips "pty " but keeps the slash that begins the path.
    const std::size_t start = at + 4;
    const std::size_t end = line.find_first_of(" ,", start);
    return line.substr(start, end - start);
}

Camsim::Camsim(const std::string &path, std::vector<std::string> args) {
    args.insert(args.begin(), path);
    // If the start fails or no such line arrives, line stays empty and port() returns an empty
    // string.
    if (process.start(args)) {
        line = process.waitForLine("listening", 5000).value_or("");
    }
}

std::string Camsim::port() const {
    const auto p = listeningPort(line);
    return p ? std::to_string(*p) : "";
}

} // namespace camsimtest
