/*
 * Builds the picture as SVG text: each drawing function appends finished markup to the Writer's
 * out string and nothing appended is changed again, so the order of calls is the painting order
 * and later shapes cover earlier ones. The Writer's own methods cover the plain elements; the
 * marks and the break shape append straight to out, the thinnest breaks through rect. The
 * remaining functions touch no Writer: they turn an outcome into an id or a mark, and times and
 * labels into short texts.
 */
#include "timeline_writer.h"

#include <algorithm>
#include <cstdio>

#include "timeline/svg.h"
#include "timeline_style.h"

namespace ptzhost::timeline {

using svg::escape;
using svg::number;

// Only content is escaped. The anchor, the fill and extra go into the tag as given, so extra must
// be well-formed attributes whose values are already escaped.
void Writer::text(double x, double y, double size, const char *anchor, const char *fill,
                  std::string_view content, std::string_view extra) {
    out += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" font-size=\"" + number(size) + "\"";
    // SVG takes "start" when the attribute is missing, so it is left out. The string_view makes
    // this compare characters; two const char pointers would compare addresses.
    if (std::string_view(anchor) != "start") {
        out += std::string(" text-anchor=\"") + anchor + "\"";
    }
    out += std::string(" fill=\"") + fill + "\"";
    if (!extra.empty()) {
        out += ' ';
        out += extra;
    }
    out += '>';
    out += escape(content);
    out += "</text>\n";
}

void Writer::line(double x1, double y1, double x2, double y2, const char *stroke, double strokeWidth,
                  std::string_view extra) {
    out += "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" +
           number(y2) + "\" stroke=\"" + stroke + "\" stroke-width=\"" + number(strokeWidth) + "\"";
    if (!extra.empty()) {
        out += ' ';
        out += extra;
    }
    out += "/>\n";
}

void Writer::rect(double x, double y, double w, double h, const char *fill, std::string_view extra) {
    out += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(w) + "\" height=\"" +
           number(h) + "\" fill=\"" + fill + "\"";
    if (!extra.empty()) {
        out += ' ';
        out += extra;
    }
    out += "/>\n";
}

void Writer::title(std::string_view content) {
    out += "<title>";
    out += escape(content);
    out += "</title>";
}

void drawMark(Writer &w, Mark mark, double x, double y) {
    using namespace style;
    const std::string cx = number(x);
    const std::string cy = number(y);
    switch (mark) {
    case Mark::call:
        w.out += "<circle cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"4.5\" fill=\"" + blue + "\"/>";
        break;
    case Mark::refusedCall:
        // A diamond with its corners 6 from the centre: at x 100, y 50 the path runs through (100,
        // 44), (106, 50), (100, 56) and (94, 50).
        w.out += "<path d=\"M" + number(x) + " " + number(y - 6) + "L" + number(x + 6) + " " + cy + "L" + cx +
                 " " + number(y + 6) + "L" + number(x - 6) + " " + cy + "Z\" fill=\"" + vermillion + "\"/>";
        break;
    case Mark::completed:
        w.out += "<circle cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"5\" fill=\"" + green +
                 "\" stroke=\"#FFFFFF\" stroke-width=\"1\"/>";
        break;
    case Mark::error:
        w.out += "<rect x=\"" + number(x - 5) + "\" y=\"" + number(y - 5) + "\" width=\"10\" height=\"10\" fill=\"" +
                 vermillion + "\"/>";
        break;
    case Mark::unanswered:
        w.out += "<circle cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"4.5\" fill=\"#FFFFFF\" stroke=\"" + ink +
                 "\" stroke-width=\"1.6\"/>";
        break;
    case Mark::cancelled: // the unanswered ring, struck through
        // The stroke runs from lower left to upper right, since y grows downwards in SVG.
        w.out += "<circle cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"4.5\" fill=\"#FFFFFF\" stroke=\"" + muted +
                 "\" stroke-width=\"1.6\"/><path d=\"M" + number(x - 4) + " " + number(y + 4) + "L" +
                 number(x + 4) + " " + number(y - 4) + "\" stroke=\"" + muted + "\" stroke-width=\"1.6\"/>";
        break;
    }
}

// Draws one closed outline: down the left edge, then up the right one. Both edges lean the same
// way at each height, so the band is x1 - x0 wide all the way down.
void breakShape(Writer &w, double x0, double x1, double top, double bottom) {
    if (x1 - x0 < 4) {
        // Too thin for edges: a pale line the height of the band.
        w.rect(x0, top, std::max(x1 - x0, 0.1), bottom - top, "#FFFFFF", "fill-opacity=\"0.85\"");
        return;
    }
    constexpr double tooth = 6;     // the height of one zigzag step
    constexpr double amplitude = 2; // how far it leans either way
    std::string left;
    std::string right;
    bool out = false;
    for (double y = top;; y += tooth) {
        // The last step is cut short to end exactly at bottom: from 0 to 20 the points lie at 0,
        // 6, 12, 18 and 20.
        const double at = std::min(y, bottom);
        const double lean = out ? amplitude : -amplitude;
        left += number(x0 + lean) + "," + number(at) + " ";
        // Put in front, so that the right edge reads from bottom to top and follows on from the
        // left edge without crossing the band.
        right = number(x1 + lean) + "," + number(at) + " " + right;
        out = !out;
        if (at >= bottom) {
            break;
        }
    }
    // The first point put into right ends in a space, which is dropped here. The loop runs at
    // least once, so right is not empty and the subtraction cannot wrap.
    w.out += "<polygon points=\"" + left + right.substr(0, right.size() - 1) + "\" fill=\"#FFFFFF\" fill-opacity=\"0.85\" stroke=\"" +
             style::muted + "\" stroke-width=\"1\"/>";
}

const char *outcomeId(Outcome o) {
    switch (o) {
    case Outcome::completed: return "completed";
    case Outcome::error: return "error";
    case Outcome::unanswered: return "unanswered";
    case Outcome::cancelled: return "cancelled";
    case Outcome::noReply: return "no reply expected";
    case Outcome::cutOff: return "cut off";
    case Outcome::notWaited: return "not waited for";
    case Outcome::ambiguous: return "ambiguous";
    }
    // Reached only by a value that is none of the cases above. With no default in the switch, a
    // compiler can warn when a new outcome is not handled.
    return "unanswered";
}

// Several outcomes share a mark: noReply looks like completed, and cutOff, notWaited and ambiguous
// look like unanswered. Only the text of outcomeId tells them apart.
Mark outcomeMark(Outcome o) {
    switch (o) {
    case Outcome::completed: return Mark::completed;
    case Outcome::error: return Mark::error;
    case Outcome::unanswered: return Mark::unanswered;
    case Outcome::cancelled: return Mark::cancelled;
    case Outcome::noReply: return Mark::completed;
    case Outcome::cutOff:
    case Outcome::notWaited:
    case Outcome::ambiguous: return Mark::unanswered;
    }
    return Mark::unanswered;
}

std::string seconds(std::int64_t ms) {
    char buffer[32];
    // The remainder is padded to three digits: 1005 gives 1 and 5, written "1.005 s".
    std::snprintf(buffer, sizeof buffer, "%lld.%03lld s", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return buffer;
}

// Adds one character at a time and measures the text together with the dots, so the dots are
// counted in the room. When not even one character fits beside them, the result is "..." alone,
// whatever its width.
std::string fitted(const std::string &text, double size, double room) {
    if (svg::textWidth(text, size) <= room) {
        return text;
    }
    std::string cut;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next = i + 1;
        // In UTF-8 the bytes that continue a character have 10 as their top bits. The middle dot
        // C2 B7 is taken as one step, as B7 & C0 is 80; cutting between the two would leave broken
        // text.
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0u) == 0x80u) {
            ++next;
        }
        if (svg::textWidth(cut + text.substr(i, next - i) + "...", size) > room) {
            break;
        }
        cut += text.substr(i, next - i);
        i = next;
    }
    return cut + "...";
}

} // namespace ptzhost::timeline
