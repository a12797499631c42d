// The timeline's SVG, written element by element: text, lines, boxes,
// tooltips and the marks of calls and frames, and the small texts they
// carry.
#ifndef PTZHOST_TIMELINE_TIMELINE_WRITER_H
#define PTZHOST_TIMELINE_TIMELINE_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "timeline/timeline.h"

namespace ptzhost::timeline {

// Appends SVG elements to out.
struct Writer {
    std::string out;

    // anchor is "start", "middle" or "end"; extra, more attributes.
    void text(double x, double y, double size, const char *anchor, const char *fill, std::string_view content,
              std::string_view extra = {});
    void line(double x1, double y1, double x2, double y2, const char *stroke, double strokeWidth,
              std::string_view extra = {});
    void rect(double x, double y, double w, double h, const char *fill, std::string_view extra = {});
    // A tooltip for the group it is written in.
    void title(std::string_view content);
};

enum class Mark : std::uint8_t { call, refusedCall, completed, error, unanswered, cancelled };

// The mark centred on x, y.
void drawMark(Writer &w, Mark mark, double x, double y);
Mark outcomeMark(Outcome o);
// A pale band from x0 to x1 with zigzag edges, where the picture leaves
// time out.
void breakShape(Writer &w, double x0, double x1, double top, double bottom);
const char *outcomeId(Outcome o); // "completed", for attributes

// "1.200 s".
std::string seconds(std::int64_t ms);
// Text cut to fit a width at a font size, with an ellipsis.
std::string fitted(const std::string &text, double size, double room);

} // namespace ptzhost::timeline

#endif
