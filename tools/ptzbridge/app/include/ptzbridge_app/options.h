// ptzbridge's command line: where the camera is, where controllers reach
// it, and how it reports. Read entirely before anything is opened, so that
// a bad option is a usage error and nothing else.
#ifndef PTZBRIDGE_APP_OPTIONS_H
#define PTZBRIDGE_APP_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serialline/line_settings.h"

namespace ptzbridge::app {

enum class CameraKind : std::uint8_t { sim, tcp, udp, udpBare, serial };
enum class ListenKind : std::uint8_t { tcp, udp, udpBare, pty };

// The bare-VISCA UDP port some cameras take messages without the header on.
inline constexpr std::uint16_t bareUdpPort = 1259;

struct CameraEndpoint {
    CameraKind kind = CameraKind::sim;
    std::string host;
    std::uint16_t port = 0;
    std::string device; // serial: /dev/ttyUSB0, COM3
    std::string text;   // as given
};

struct ListenEndpoint {
    ListenKind kind = ListenKind::tcp;
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;  // 0: the system chooses
    std::uint8_t camera = 0; // ENDPOINT@N: camera N of the chain as address 1; 0: addresses unchanged
    std::string link;        // a pty's: a symbolic link of this path to it (--link); empty for none
};

// --grade: exit status 1 when a controller's report card has a breach
// (breaches), or advice too (strict).
enum class Grade : std::uint8_t { none, breaches, strict };

// Where --web listens.
struct WebAddress {
    std::string host; // without brackets
    std::uint16_t port = 0;
};

// False in a build without the web layer (Windows, or no cpp-httplib).
bool haveWebPage() noexcept;

struct Options {
    CameraEndpoint camera;
    bool cameraGiven = false;
    // With a UDP camera: the local address to send from, for a camera that
    // replies to a fixed port of its sender; empty for any address and a
    // port the system chooses.
    std::string cameraFrom;
    std::uint16_t cameraFromPort = 0;
    bool cameraFromGiven = false;
    // With a serial camera: the line's settings, 9600 8N1 unless --line.
    serialline::LineSettings line{9600, 8, serialline::Parity::none, 1};
    bool lineGiven = false;
    std::vector<ListenEndpoint> listens;
    std::uint8_t cameras = 1; // of the built-in chain
    bool camerasGiven = false;
    std::uint32_t replyTimeoutMs = 1000;
    std::uint32_t maxControllers = 16;
    std::uint32_t idleAfterS = 60; // a UDP sender silent this long may lose its place to a new one
    bool reconnect = true; // a TCP camera that closes or fails is connected to again
    bool json = false;
    Grade grade = Grade::none;
    std::optional<WebAddress> web; // --web [HOST:]PORT: the live view
    std::string record; // --record FILE; empty for none
    bool help = false;
    bool version = false;
};

bool parseCamera(const std::string &text, CameraEndpoint &out, std::string &why);
bool parseListen(const std::string &text, ListenEndpoint &out, std::string &why);
// False with a one-line error for the first bad option.
bool parseOptions(const std::vector<std::string> &args, Options &o, std::string &error);
std::string usageText();

} // namespace ptzbridge::app

#endif
