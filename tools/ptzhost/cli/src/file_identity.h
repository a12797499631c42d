// Which file a name reaches, as the system tells files apart: the device
// and inode on POSIX, the volume serial number and the file index on
// Windows. Two names, links or a redirection reach the same file exactly
// when their identities are equal. file_identity_posix.cpp,
// file_identity_win32.cpp.
#ifndef PTZHOST_CLI_FILE_IDENTITY_H
#define PTZHOST_CLI_FILE_IDENTITY_H

#include <cstdint>
#include <optional>
#include <string>

namespace ptzhost {

struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity &) const = default;
};

// The file path names, followed through links; nothing when there is none
// (yet) or it cannot be asked. Asks for no access to it.
std::optional<FileIdentity> fileIdentity(const std::string &path);
// The file standard input reads, when the system can tell one.
std::optional<FileIdentity> standardInputIdentity();
// A device such as a serial line, where asking opens nothing: on POSIX as
// fileIdentity; on Windows nothing, since only opening a port could tell.
std::optional<FileIdentity> deviceIdentity(const std::string &path);

} // namespace ptzhost

#endif
