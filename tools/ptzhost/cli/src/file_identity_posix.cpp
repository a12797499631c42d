/*
 * Identifies a file by its device and inode numbers, so that a path and an already open standard
 * input can be compared.
 */
#include "file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

namespace ptzhost {
namespace {

FileIdentity identityOf(const struct stat &s) {
    return {static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino)};
}

} // namespace

// stat follows symbolic links, so a link and its target give the same pair.
std::optional<FileIdentity> fileIdentity(const std::string &path) {
    struct stat s{};
    if (::stat(path.c_str(), &s) != 0) {
        return std::nullopt;
    }
    return identityOf(s);
}

std::optional<FileIdentity> standardInputIdentity() {
    struct stat s{};
    // Asks the open descriptor, which needs no path.
    if (::fstat(STDIN_FILENO, &s) != 0) {
        return std::nullopt;
    }
    return identityOf(s);
}

std::optional<FileIdentity> deviceIdentity(const std::string &path) {
    return fileIdentity(path);
}

} // namespace ptzhost
