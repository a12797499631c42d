// --timeline: a recorder among the output's sinks, and its file, opened
// before anything is sent, so that a name that cannot be written stops the
// run before it starts, and written however the run ends.
#ifndef PTZHOST_APP_TIMELINE_FILE_H
#define PTZHOST_APP_TIMELINE_FILE_H

#include <cstdio>
#include <memory>
#include <string>

#include "link/simulated_link.h"
#include "report/output.h"
#include "timeline/timeline_recorder.h"

namespace ptzhost {

class TimelineFile {
public:
    // False, with errno set, when the file cannot be opened for writing.
    bool open(const std::string &path, Output &output, SimulatedLink *simulated);

    // True with nothing to do when none was opened.
    bool write(std::string &error);

private:
    std::string path_;
    TimelineRecorder recorder_;
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file_{nullptr, &std::fclose};
};

} // namespace ptzhost

#endif
