/*
 * Keeps one stdio stream from open to the destructor; the first failed write clears ok_, and put
 * then does nothing more.
 */
#include "record/record_file.h"

namespace record {

File::~File() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool File::open(const std::string &path, std::string &error) {
#ifdef _WIN32
    file_ = std::fopen(path.c_str(), "w");
#else
    file_ = std::fopen(path.c_str(), "we"); // not inherited by a child
#endif
    if (file_ == nullptr) {
        error = "cannot write the record '" + path + "'";
        return false;
    }
    return true;
}

void File::put(const std::string &json) {
    if (file_ == nullptr || !ok_) {
        return;
    }
    // Buffered output may fail only when flushed, so the flush counts as well.
    if (std::fputs(json.c_str(), file_) < 0 || std::fputc('\n', file_) < 0 || std::fflush(file_) != 0) {
        ok_ = false;
    }
}

} // namespace record
