/*
 * Identifies a disk file by its volume serial number and 64-bit file index, read through a handle.
 */
#include "file_identity.h"

#include <windows.h>

namespace ptzhost {
namespace {

std::optional<FileIdentity> identityOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    // The type test comes first, so a console or a pipe on standard input ends here with nullopt.
    if (GetFileType(handle) != FILE_TYPE_DISK || GetFileInformationByHandle(handle, &info) == 0) {
        return std::nullopt;
    }
    // The high half is widened before the shift, which a 32-bit value could not take: high 1 and
    // low 2 give 0x100000002.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

} // namespace

std::optional<FileIdentity> fileIdentity(const std::string &path) {
    // No access asked: the file's attributes only, whoever holds it open.
    // Backup semantics let a folder be opened too.
    const HANDLE handle =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const std::optional<FileIdentity> identity = identityOf(handle);
    // Closed only after identityOf has read from it.
    CloseHandle(handle);
    return identity;
}

std::optional<FileIdentity> standardInputIdentity() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    return identityOf(input);
}

std::optional<FileIdentity> deviceIdentity(const std::string &) {
    return std::nullopt;
}

} // namespace ptzhost
