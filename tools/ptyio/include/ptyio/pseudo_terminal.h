// A pseudo-terminal whose master side the tool holds, for a program that
// opens the slave side as it would a serial device. The slave starts raw at
// the given rate, 8N1, so that nothing echoes replies back as commands
// before a controller sets the line up. POSIX only: Windows has none.
#ifndef PTYIO_PSEUDO_TERMINAL_H
#define PTYIO_PSEUDO_TERMINAL_H

#include <cstdint>
#include <optional>
#include <string>

namespace ptyio {

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;
    // Closes both sides, and removes the link if it still names this one.
    ~PseudoTerminal();

    // Creates the pair and opens the slave side, held open until
    // releaseSlave; the master is non-blocking. With link, a symbolic link
    // of that path names the slave: one an earlier run left is replaced,
    // anything else that exists there is refused. False, with error, when
    // any of it fails.
    bool open(std::uint32_t baud, const std::optional<std::string> &link, std::string &error);

    int master() const noexcept { return master_; }
    // The slave side's path, "/dev/pts/4".
    const std::string &path() const noexcept { return path_; }
    const std::optional<std::string> &link() const noexcept { return link_; }

    // Closes the slave descriptor held since open. While the slave is held,
    // controllers come and go unseen; once it is released, the master sees
    // a hang-up (POLLHUP, a read failing with EIO) whenever nobody has the
    // slave open, and the hang-up ends when a program opens it again.
    void releaseSlave() noexcept;
    // Drops what was written to the slave side and never read there, so
    // that the next program to open it does not read it as its own: the
    // slave is opened, its input flushed, and closed again.
    void dropUnread() noexcept;

private:
    bool makeLink(const std::string &path, std::string &error);

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::optional<std::string> link_;
};

} // namespace ptyio

#endif
