// A --record file: opened (and emptied) before anything else, so that a
// file that cannot be written is a usage error; each record a line, flushed
// as it is written, so that a run killed keeps what it recorded.
#ifndef RECORD_RECORD_FILE_H
#define RECORD_RECORD_FILE_H

#include <cstdio>
#include <string>

namespace record {

class File {
public:
    File() = default;
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    ~File();

    // False, with error ("cannot write the record 'PATH'"), when it cannot
    // be written.
    bool open(const std::string &path, std::string &error);
    bool active() const noexcept { return file_ != nullptr; }
    // False once a record could not be written; nothing is written after.
    bool ok() const noexcept { return ok_; }
    // One record, a JSON object, and its newline.
    void put(const std::string &json);

private:
    std::FILE *file_ = nullptr;
    bool ok_ = true;
};

} // namespace record

#endif
