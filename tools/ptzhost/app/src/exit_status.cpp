#include "exit_status.h"

#include <cstdio>

namespace ptzhost {

// The record first: a status line on the terminal steps aside for it
// before the message reaches standard error.
int fail(int status, const std::string &message, Output *output) {
    if (output != nullptr) {
        output->error({message});
    }
    std::fprintf(stderr, "ptzhost: %s\n", message.c_str());
    return status;
}

} // namespace ptzhost
