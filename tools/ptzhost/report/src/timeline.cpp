// Draws the timeline. Top to bottom: title, legend, time axis, the calls
// lane, one lane per frame kind, the camera's motion, the time axis again.
// Marks carry classes and data- attributes, so that a reader (or a test) can
// find every call, frame and link.
#include "report/timeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "visca/hex.h"
#include "report/output.h"
#include "report/svg.h"
#include "timeline_layout.h"
#include "report/timeline_model.h"

namespace ptzhost::timeline {
namespace {

// Okabe-Ito colours, which stay apart for every common colour vision.
constexpr const char *blue = "#0072B2";
constexpr const char *vermillion = "#D55E00";
constexpr const char *green = "#009E73";
constexpr const char *orange = "#E69F00";
constexpr const char *purple = "#CC79A7";
constexpr const char *ink = "#1A1A1A";
constexpr const char *muted = "#595959";
constexpr const char *rule = "#D9D9D9";
constexpr const char *carriedLink = "#7F7F7F";

constexpr double width = 1600;
constexpr double plotLeft = 150;
// Leaves 36 units right of the plot, of which a label may use 30 before labelSpan() turns it to
// the other side of its mark.
constexpr double plotRight = width - 36;
constexpr double labelFont = 13;
constexpr double laneFont = 14;
constexpr double axisFont = 12;
constexpr double labelGap = 8;
constexpr double rowHeight = 16;
// An upper limit, not the lane's fixed size: the calls lane is only as tall as the rows that
// placeCalls() ends up using. When these rows run out, labels give way.
constexpr std::size_t callRows = 7;
constexpr std::size_t frameRows = 3;
constexpr double motionHeight = 96;
constexpr const char *separator = "  \xC2\xB7  "; // a middle dot

using svg::escape;
using svg::number;

// Builds SVG by appending to out. Only the content of text() and title() is escaped; colours,
// anchors and extra go in as they are, so callers must pass finished attribute text there.
struct Writer {
    std::string out;

    void text(double x, double y, double size, const char *anchor, const char *fill,
              std::string_view content, std::string_view extra = {}) {
        out += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" font-size=\"" + number(size) +
               "\"";
        // "start" is SVG's default anchor, so it is left out to keep the output shorter.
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
    void line(double x1, double y1, double x2, double y2, const char *stroke, double strokeWidth,
              std::string_view extra = {}) {
        out += "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) +
               "\" y2=\"" + number(y2) + "\" stroke=\"" + stroke + "\" stroke-width=\"" +
               number(strokeWidth) + "\"";
        if (!extra.empty()) {
            out += ' ';
            out += extra;
        }
        out += "/>\n";
    }
    void rect(double x, double y, double w, double h, const char *fill, std::string_view extra = {}) {
        out += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(w) +
               "\" height=\"" + number(h) + "\" fill=\"" + fill + "\"";
        if (!extra.empty()) {
            out += ' ';
            out += extra;
        }
        out += "/>\n";
    }
    void title(std::string_view content) {
        out += "<title>";
        out += escape(content);
        out += "</title>";
    }
};

// legend() casts its symbol numbers 0 to 4 straight to this enum, so reordering the values means
// renumbering the legend entries as well.
enum class Mark : std::uint8_t { call, refusedCall, completed, error, unanswered };

// Writes a bare shape without a group or newline; callers wrap it in their own <g>. No shape
// reaches more than 6 units from x, and placeCalls() counts on that when it reserves x - 6 to x +
// 6.
void drawMark(Writer &w, Mark mark, double x, double y) {
    const std::string cx = number(x);
    const std::string cy = number(y);
    switch (mark) {
    case Mark::call:
        w.out += "<circle cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"4.5\" fill=\"" + blue + "\"/>";
        break;
    case Mark::refusedCall:
        w.out += "<path d=\"M" + number(x) + " " + number(y - 6) + "L" + number(x + 6) + " " + cy +
                 "L" + cx + " " + number(y + 6) + "L" + number(x - 6) + " " + cy + "Z\" fill=\"" +
                 vermillion + "\"/>";
        break;
    case Mark::completed:
        w.out += "<circle cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"5\" fill=\"" + green +
                 "\" stroke=\"#FFFFFF\" stroke-width=\"1\"/>";
        break;
    case Mark::error:
        w.out += "<rect x=\"" + number(x - 5) + "\" y=\"" + number(y - 5) +
                 "\" width=\"10\" height=\"10\" fill=\"" + vermillion + "\"/>";
        break;
    case Mark::unanswered:
        w.out += "<circle cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"4.5\" fill=\"#FFFFFF\" stroke=\"" +
                 ink + "\" stroke-width=\"1.6\"/>";
        break;
    }
}

const char *outcomeId(Outcome o) {
    switch (o) {
    case Outcome::completed: return "completed";
    case Outcome::error: return "error";
    case Outcome::unanswered: return "unanswered";
    }
    return "unanswered";
}

Mark outcomeMark(Outcome o) {
    switch (o) {
    case Outcome::completed: return Mark::completed;
    case Outcome::error: return Mark::error;
    case Outcome::unanswered: return Mark::unanswered;
    }
    return Mark::unanswered;
}

// Takes a time of zero or more. The remainder is padded to three digits, so 12345 gives "12.345 s"
// and 7 gives "0.007 s", not "0.7 s".
std::string seconds(std::int64_t ms) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld.%03lld s", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return buffer;
}

// "1 call", "3 calls".
std::string counted(std::size_t n, const char *noun) {
    // Zero takes the plural too, as in "0 errors"; the noun must form its plural with a plain s.
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// Cut text to fit a width, with an ellipsis.
std::string fitted(const std::string &text, double size, double room) {
    // Text that already fits is returned whole, so the ellipsis shows up only where something was
    // really cut.
    if (svg::textWidth(text, size) <= room) {
        return text;
    }
    std::string cut;
    // Moves one UTF-8 character at a time: bytes of the form 10xxxxxx continue the character
    // before them. Cutting between the two bytes of the separator's middle dot, for instance,
    // would leave invalid UTF-8 in the SVG.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next = i + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0u) == 0x80u) {
            ++next;
        }
        // The ellipsis is measured together with the candidate text, so the result still fits once
        // it is added. If not even one character fits, the result is "..." alone, however small
        // the room.
        if (svg::textWidth(cut + text.substr(i, next - i) + "...", size) > room) {
            break;
        }
        cut += text.substr(i, next - i);
        i = next;
    }
    return cut + "...";
}

// A label beside or under a mark: where it starts and ends, kept inside
// the plot.
struct Span {
    double x0 = 0;
    double x1 = 0;
};

// Puts the label to the right of x, or mirrors it to the left if it would pass 1594. With x =
// 1500, offset 8 and a width of 100, the span 1508 to 1608 is too far right and becomes 1392 to
// 1492. A negative offset works the same way: -4 starts the label at x - 4 or, mirrored, ends it
// at x + 4.
Span labelSpan(double x, double offset, const std::string &text) {
    const double w = svg::textWidth(text, labelFont);
    Span s{x + offset, x + offset + w};
    if (s.x1 > plotRight + 30) {
        s = {x - offset - w, x - offset};
    }
    return s;
}

// Keeps references to the run and the model, so both must outlive it. Placement fills the label
// and row members first, then drawing reads them and appends to three writers, one per layer.
class Drawing {
public:
    Drawing(const Run &run, const Model &model)
        : run_(run), model_(model), scale_{paddedEnd(run, model), plotLeft, plotRight} {}

    // Each step takes the y where the one before it ended and returns its own lower edge.
    // placeLanes() has to run first, as lane heights depend on the rows it used, and the top axis
    // has to come before the lanes, as it stores the ticks for their grid lines. The members only
    // grow, so call this once per object.
    std::string render() {
        placeLanes();
        double y = header();
        y = axis(y + 6, true);
        lanesTop_ = y;
        y = lanes(y);
        // motion() reads the first sample without a check, so it must not be called with an empty
        // list.
        if (!run_.motion.empty()) {
            y = motion(y + 14);
        }
        y = axis(y + 4, false);
        // The svg element is written last because the height is known only after everything has
        // been laid out.
        const double height = std::ceil(y + 16);
        std::string head = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) +
                           "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(width) +
                           " " + number(height) +
                           "\" font-family=\"DejaVu Sans, Verdana, Arial, Helvetica, sans-serif\">\n";
        head += "<title>" + escape(titleText()) + "</title>\n";
        head += "<rect x=\"0\" y=\"0\" width=\"" + number(width) + "\" height=\"" + number(height) +
                "\" fill=\"#FFFFFF\"/>\n";
        // SVG paints in document order, so links pass over the lane backgrounds but under the
        // marks and their labels.
        return head + background_.out + links_.out + marks_.out + "</svg>\n";
    }

private:
    // Adds one tick interval, and at least 1 ms, after the end of the run, so that marks at the
    // very end stay off the plot's right edge. An end of 5000 ms with an interval of 50 gives
    // 5050; an end and interval of 0 still give a scale 1 ms long.
    static std::int64_t paddedEnd(const Run &run, const Model &model) {
        return model.endMs + std::max<std::int64_t>(run.info.intervalMs, 1);
    }

    std::string titleText() const {
        return run_.info.driver + ", " + run_.info.camera;
    }

    // Lane geometry comes first: links need both ends.
    struct LaneLabel {
        double x = 0;
        // Counts from 0 at the first line below the marks, which is why drawing multiplies
        // rowHeight by row + 1.
        std::size_t row = 0;
        std::string text;
    };
    struct CallPlace {
        // Row 0 is the top one. The span matters only while text is not empty: a label that gives
        // way has its text cleared and its span left as it was.
        std::size_t row = 0;
        std::string text;                   // empty: no room for a label
        Span span;
    };

    // Each call on a row, its label beside its mark: the full text, else its
    // line number, else the mark alone. A mark that finds every row taken
    // makes the label of a row's last call give way, so that marks only ever
    // cover marks.
    void placeCalls() {
        // What is known of a row is only its last call. The huge negative start values let the
        // first call on a row pass the gap tests, and owner stays empty until then.
        struct Row {
            double right = -1e300;          // where the last call's mark or label ends
            double markRight = -1e300;      // where its mark alone ends
            std::optional<std::size_t> owner;
        };
        std::vector<Row> rows(callRows);
        std::size_t used = 0;
        // Makes call owner the last one on row r. It returns r so that the row can be claimed and
        // stored in one expression.
        const auto take = [&](std::size_t r, double right, double markRight, std::size_t owner) {
            rows[r] = {right, markRight, owner};
            used = std::max(used, r + 1);
            return r;
        };
        // Finds the topmost row that is clear from this x on. It compares with the row's last
        // right end alone, so it works for calls that come in time order, left to right.
        const auto freeRow = [&](double from) -> std::optional<std::size_t> {
            for (std::size_t r = 0; r < rows.size(); ++r) {
                if (rows[r].right + labelGap <= from) {
                    return r;
                }
            }
            return std::nullopt;
        };
        for (std::size_t i = 0; i < run_.calls.size(); ++i) {
            const Call &c = run_.calls[i];
            const double x = scale_.x(c.timeMs);
            // Reads "label command", with " = result" added for a refused call, so the reason can
            // be seen without the tooltip.
            std::string full = c.label.empty() ? c.command : c.label + " " + c.command;
            if (c.result != 0) {
                full += " = " + std::to_string(c.result);
            }
            CallPlace place;
            bool placed = false;
            // A call without a label skips the second try and goes on to the mark alone.
            for (const std::string &text : {full, c.label}) {
                if (text.empty()) {
                    continue;
                }
                const Span s = labelSpan(x, 8, text);
                // The space claimed covers label and mark together, whichever side the label is
                // on. A mark at 300 with a label 80 wide spans 308 to 388: the row must end at 286
                // or before, and afterwards ends at 388. The next call with its label on the right
                // can share the row from x = 402.
                if (const auto r = freeRow(std::min(s.x0, x - 6))) {
                    place = {take(*r, std::max(s.x1, x + 6), x + 6, i), text, s};
                    placed = true;
                    break;
                }
            }
            // A label on the right needs the same free x - 6 as its mark, so this step finds a row
            // only where the label was turned to the left or there was no text to place.
            if (!placed) {
                if (const auto r = freeRow(x - 6)) {
                    place.row = take(*r, x + 6, x + 6, i);
                    placed = true;
                }
            }
            // Looks for a row where only the last label is in the way, not the mark. If that mark
            // is at 300 it ends at 306, so a new mark at 320, starting at 314, just keeps the gap
            // of 8. The older label is dropped and the new call gets none.
            for (std::size_t r = 0; !placed && r < rows.size(); ++r) {
                if (rows[r].owner && rows[r].markRight + labelGap <= x - 6) {
                    callPlaces_[*rows[r].owner].text.clear();
                    place.row = take(r, x + 6, x + 6, i);
                    placed = true;
                }
            }
            // Now every row's last mark is too close as well. A row that still shows a label is
            // taken first: clearing it means that the new mark can cover another mark but no text.
            for (std::size_t r = 0; !placed && r < rows.size(); ++r) {
                if (rows[r].owner && !callPlaces_[*rows[r].owner].text.empty()) {
                    callPlaces_[*rows[r].owner].text.clear();
                    place.row = take(r, x + 6, x + 6, i);
                    placed = true;
                }
            }
            // No row has a label left to give up, so the new mark goes where the last content ends
            // soonest.
            if (!placed) {
                const auto soonest = std::min_element(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
                    return a.right < b.right;
                });
                const auto r = static_cast<std::size_t>(soonest - rows.begin());
                // The larger of the two ends is kept, so that the row's recorded end can't move
                // back to the left.
                place.row = take(r, std::max(soonest->right, x + 6), x + 6, i);
            }
            // Exactly one place is added per call, in call order. Row owners index this list while
            // it grows, and lanes() later reads it by call number.
            callPlaces_.push_back(place);
        }
        // At least one row, so that a run without calls still shows its lane.
        callRowsUsed_ = std::max<std::size_t>(used, 1);
    }

    void placeLanes() {
        placeCalls();

        // One entry per lane, indexed by frame kind. A new kind needs an entry here too, since an
        // array element left out would not get these row and gap settings.
        std::array<LabelRows, kindCount> laneRows = {
            LabelRows(frameRows, labelGap), LabelRows(frameRows, labelGap), LabelRows(frameRows, labelGap),
            LabelRows(frameRows, labelGap), LabelRows(frameRows, labelGap), LabelRows(frameRows, labelGap),
            LabelRows(frameRows, labelGap), LabelRows(frameRows, labelGap)};
        // Frame labels and the countdowns' labels, left to right per lane.
        struct Item {
            double x;
            std::size_t lane;
            std::string text;
            // Empty for a countdown's label. It decides both the label's offset and the list that
            // the placed label goes to.
            std::optional<std::size_t> frame;
        };
        std::vector<Item> items;
        for (std::size_t j = 0; j < run_.frames.size(); ++j) {
            const Frame &f = run_.frames[j];
            // The meaning stored with the frame wins; the model's own reading fills in when it is
            // empty. The model's frames run parallel to the run's, so the same index serves both.
            std::string text = f.meaning.empty() ? model_.frames[j].meaning : f.meaning;
            if (f.outcome == Outcome::error) {
                // An error without a name still shows as ": error", so the label never hides that
                // the frame failed.
                text += ": " + (f.errorName.empty() ? std::string("error") : f.errorName);
            }
            items.push_back({scale_.x(f.timeMs), static_cast<std::size_t>(model_.frames[j].kind), text, j});
        }
        // Countdown bands are drawn in the focus mode lane, so their labels compete for the same
        // rows as that lane's frame labels and the two don't overlap.
        for (const Countdown &c : model_.countdowns) {
            items.push_back({scale_.x(c.fromMs), static_cast<std::size_t>(FrameKind::focusMode),
                             countdownText(c), std::nullopt});
        }
        // Frames were added before countdowns, and the stable sort keeps that order for equal x,
        // so a frame's label gets first choice of a row over a countdown's that starts at the same
        // point.
        std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.x < b.x; });
        // Sized up front because labels are stored by frame number; a frame whose label found no
        // room keeps an empty entry.
        frameLabels_.resize(run_.frames.size());
        for (const Item &item : items) {
            // A frame's label starts under its mark, a countdown's inside its
            // band; near the right edge both end there instead.
            const Span s = item.frame ? labelSpan(item.x, -4, item.text) : labelSpan(item.x, 4, item.text);
            const double x0 = s.x0;
            const double x1 = s.x1;
            // Without a free row only the label is lost: the frame's mark and tooltip, or the
            // countdown's band, are still drawn.
            if (const auto row = laneRows[item.lane].place(x0, x1)) {
                LaneLabel label{x0, *row, item.text};
                if (item.frame) {
                    frameLabels_[*item.frame] = label;
                } else {
                    countdownLabels_.push_back(label);
                }
            }
        }
        // Read only after all labels are placed, since these counts set the lane heights.
        for (std::size_t k = 0; k < kindCount; ++k) {
            laneRowsUsed_[k] = laneRows[k].used();
        }
        showOther_ = std::any_of(model_.frames.begin(), model_.frames.end(),
                                 [](const FrameReading &r) { return r.kind == FrameKind::other; });
    }

    // Tenths are cut off, not rounded: 2970 ms gives "focus countdown 2.9 s". A countdown without
    // a frame gets the note that the end cut it short.
    static std::string countdownText(const Countdown &c) {
        const std::int64_t ms = c.toMs - c.fromMs;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "focus countdown %lld.%lld s%s",
                      static_cast<long long>(ms / 1000), static_cast<long long>((ms % 1000) / 100),
                      c.frame ? "" : ", cut short by the end");
        return buffer;
    }

    double header() {
        Writer &w = background_;
        // Starts at 24 and leaves 24 free on the right, hence width - 48 here and for the two
        // lines below.
        w.text(24, 34, 22, "start", ink, fitted(titleText(), 22, width - 48), "font-weight=\"bold\"");
        const std::string params = run_.info.parameters ? *run_.info.parameters : "(none)";
        const std::string second = "parameters " + params + separator + "tick " +
                                   std::to_string(run_.info.intervalMs) + " ms" + separator + "run " +
                                   seconds(model_.endMs);
        w.text(24, 58, 14, "start", ink, fitted(second, 14, width - 48));

        std::size_t refused = 0;
        for (const Call &c : run_.calls) {
            refused += c.result != 0 ? 1 : 0;
        }
        // Indexed by the numeric value of Outcome and read back below as completed, error,
        // unanswered, so the enum has to keep that order from 0.
        std::array<std::size_t, 3> outcomes{};
        for (const Frame &f : run_.frames) {
            ++outcomes[static_cast<std::size_t>(f.outcome)];
        }
        std::size_t replaced = 0;
        for (const Link &l : model_.links) {
            replaced += l.replaced ? 1 : 0;
        }
        // With three calls and two frames this reads, for example, "3 calls, 1 refused", then "2
        // frames: 1 completed, 1 error, 0 unanswered", then "1 call replaced before its frame
        // left".
        const std::string third = counted(run_.calls.size(), "call") + ", " + std::to_string(refused) +
                                  " refused" + separator + counted(run_.frames.size(), "frame") + ": " +
                                  std::to_string(outcomes[0]) + " completed, " +
                                  counted(outcomes[1], "error") + ", " + std::to_string(outcomes[2]) +
                                  " unanswered" + separator + counted(replaced, "call") +
                                  " replaced before " + (replaced == 1 ? "its" : "their") + " frame left";
        w.text(24, 80, 14, "start", muted, fitted(third, 14, width - 48));
        return legend(98);
    }

    // Fills the entries row by row and returns the y below the last row. Each column is (1600 -
    // 48) / 4 = 388 wide, so with top at 98 the sixth entry stands at x = 24 + 388 = 412 and y =
    // 98 + 10 + 20 = 128, and the result is 144.
    double legend(double top) {
        Writer &w = background_;
        struct Entry {
            std::string text;
            int symbol; // 0..4 marks, 5 carried link, 6 replaced link, 7 countdown
        };
        const std::array<Entry, 8> entries = {{{"call", 0},
                                               {"call refused (result not 0)", 1},
                                               {"call and the frame that carried it", 5},
                                               {"call replaced before its frame left", 6},
                                               {"frame completed", 2},
                                               {"frame answered with an error", 3},
                                               {"frame unanswered", 4},
                                               {"focus countdown", 7}}};
        // Four columns, as many rows as it takes.
        constexpr std::size_t columns = 4;
        const double column = (width - 48) / columns;
        double y = top + 10;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry &e = entries[i];
            const double x = 24 + column * static_cast<double>(i % columns);
            y = top + 10 + 20 * static_cast<double>(i / columns);
            w.out += "<g class=\"legend\">";
            if (e.symbol <= 4) {
                drawMark(w, static_cast<Mark>(e.symbol), x + 12, y);
            } else if (e.symbol == 5) {
                w.line(x, y, x + 24, y, carriedLink, 1.2);
            } else if (e.symbol == 6) {
                w.line(x, y, x + 24, y, purple, 3, "stroke-dasharray=\"0.1 5\" stroke-linecap=\"round\"");
            } else {
                w.rect(x, y - 6, 24, 12, orange, "fill-opacity=\"0.3\"");
            }
            // The text starts 32 to the right of the symbol's edge; taking 40 off the column
            // leaves a gap of 8 before the next entry.
            w.text(x + 32, y + 4, labelFont, "start", ink, fitted(e.text, labelFont, column - 40));
            w.out += "</g>\n";
        }
        return y + 16;
    }

    double axis(double top, bool above) {
        Writer &w = background_;
        const std::vector<Tick> ticks = timeTicks(scale_, axisFont, 14);
        const double baseline = above ? top + 12 : top + 16;
        w.out += std::string("<g class=\"time-axis\" data-side=\"") + (above ? "top" : "bottom") + "\">\n";
        for (const Tick &t : ticks) {
            w.text(t.at, baseline, axisFont, "middle", muted, t.label, "class=\"time-label\"");
        }
        w.text(plotLeft - 24, baseline, axisFont, "end", muted, "time (s)");
        w.out += "</g>\n";
        // The ticks are stored once, from the top axis; gridLines() draws nothing until then. The
        // bottom axis computes its ticks from the same scale and arguments, so its labels line up
        // with the grid.
        if (above) {
            axisTicks_ = ticks;
        }
        return baseline + 6;
    }

    // 24 for the line of marks, centred at 12, plus 16 for each row of labels: two rows make a
    // lane 56 high.
    double laneHeight(std::size_t rows) const { return 24 + static_cast<double>(rows) * rowHeight; }

    double lanes(double top) {
        Writer &bg = background_;
        double y = top;
        // The calls lane: each call on its row, its label beside it.
        const double callsHeight = 10 + static_cast<double>(callRowsUsed_) * rowHeight;
        laneBackground(y, callsHeight, "calls", 0);
        for (std::size_t i = 0; i < run_.calls.size(); ++i) {
            const Call &c = run_.calls[i];
            const CallPlace &p = callPlaces_[i];
            const double x = scale_.x(c.timeMs);
            // Half of the lane's 10 units of padding, then the middle of the row: row 0 lies at y
            // + 13 and row 1 at y + 29.
            const double my = y + 5 + rowHeight / 2 + static_cast<double>(p.row) * rowHeight;
            // Stored in call order, because links refer to calls by index.
            callPoints_.push_back({x, my});
            marks_.out += "<g class=\"call\" data-call=\"" + std::to_string(i) + "\" data-result=\"" +
                          std::to_string(c.result) + "\">";
            marks_.title((c.label.empty() ? "" : c.label + ": ") + c.command + " at " + seconds(c.timeMs) +
                         "\n" + c.function + "(" + argumentList(c.args) + ") = " + std::to_string(c.result));
            drawMark(marks_, c.result == 0 ? Mark::call : Mark::refusedCall, x, my);
            if (!p.text.empty()) {
                // A label on the left is anchored at its end. If the viewer's font is wider or
                // narrower than the computed width, the difference then falls on the far side and
                // not into the mark.
                const bool left = p.span.x1 <= x;
                marks_.text(left ? p.span.x1 : p.span.x0, my + 4, labelFont, left ? "end" : "start", ink,
                            p.text, "class=\"label\"");
            }
            marks_.out += "</g>\n";
        }
        y += callsHeight;

        // One lane per frame kind.
        std::array<double, kindCount> markY{};
        // Leaving out the last lane hides the "other" kind, which therefore has to stay last in
        // FrameKind. Its markY then stays 0, but no frame reads it, as the lane is hidden only
        // when no frame is of that kind.
        const std::size_t lanesShown = showOther_ ? kindCount : kindCount - 1;
        for (std::size_t k = 0; k < lanesShown; ++k) {
            const double h = laneHeight(laneRowsUsed_[k]);
            // The calls lane took index 0, so k + 1 continues the alternating shades from it.
            laneBackground(y, h, kindName(static_cast<FrameKind>(k)), k + 1);
            markY[k] = y + 12;
            if (k == static_cast<std::size_t>(FrameKind::focusMode)) {
                for (const Countdown &c : model_.countdowns) {
                    const double x0 = scale_.x(c.fromMs);
                    const double x1 = scale_.x(c.toMs);
                    // At least 1 wide, so that a countdown of no length can still be seen. It goes
                    // to the background layer, under links and marks.
                    bg.rect(x0, y + 1, std::max(x1 - x0, 1.0), h - 2, orange,
                            "fill-opacity=\"0.28\" class=\"countdown\" data-call=\"" + std::to_string(c.call) +
                                "\"");
                }
                for (const LaneLabel &l : countdownLabels_) {
                    // The same baseline as for frame labels below, whose my is y + 12. Both must
                    // change together, since the two kinds of label share one set of rows.
                    bg.text(l.x, y + 12 + 4 + rowHeight * static_cast<double>(l.row + 1), labelFont, "start",
                            "#7A5200", l.text, "class=\"label\"");
                }
            }
            y += h;
        }
        // Waits until all lanes are laid out, because a frame's height on the page comes from
        // markY of its own lane.
        for (std::size_t j = 0; j < run_.frames.size(); ++j) {
            const Frame &f = run_.frames[j];
            const FrameReading &r = model_.frames[j];
            const double x = scale_.x(f.timeMs);
            const double my = markY[static_cast<std::size_t>(r.kind)];
            framePoints_.push_back({x, my});
            marks_.out += std::string("<g class=\"frame\" data-frame=\"") + std::to_string(j) +
                          "\" data-tick=\"" + std::to_string(f.tick) + "\" data-kind=\"" + kindId(r.kind) +
                          "\" data-outcome=\"" + outcomeId(f.outcome) + "\">";
            std::string tip = std::string(kindName(r.kind)) + ": " + r.meaning + "\ntick " +
                              std::to_string(f.tick) + " at " + seconds(f.timeMs) + "\n" +
                              visca::hexBytes(f.bytes) + "\n" + outcomeId(f.outcome);
            if (f.outcome == Outcome::error && !f.errorName.empty()) {
                tip += ": " + f.errorName;
            }
            marks_.title(tip);
            drawMark(marks_, outcomeMark(f.outcome), x, my);
            if (frameLabels_[j]) {
                const LaneLabel &l = *frameLabels_[j];
                marks_.text(l.x, my + 4 + rowHeight * static_cast<double>(l.row + 1), labelFont, "start",
                            f.outcome == Outcome::error ? "#A04000" : ink, l.text, "class=\"label\"");
            }
            marks_.out += "</g>\n";
        }
        // Needs callPoints_ and framePoints_ complete, as a link may join any two of them by
        // index.
        drawLinks();
        // Comes after the lane backgrounds, which are in the same layer and would otherwise paint
        // over the lines.
        gridLines(lanesTop_, y);
        return y;
    }

    void laneBackground(double y, double h, const char *name, std::size_t index) {
        Writer &w = background_;
        w.rect(0, y, width, h, index % 2 == 0 ? "#F2F2F2" : "#FFFFFF");
        w.text(plotLeft - 12, y + 16, laneFont, "end", ink, name, "class=\"lane-name\" font-weight=\"bold\"");
    }

    void gridLines(double top, double bottom) {
        for (const Tick &t : axisTicks_) {
            background_.line(t.at, top, t.at, bottom, rule, 1);
        }
    }

    // Replaced links last, so that the dots stay visible over the lines.
    void drawLinks() {
        // A copy, because the model is const and only the drawing order is to change.
        std::vector<Link> ordered = model_.links;
        std::stable_partition(ordered.begin(), ordered.end(), [](const Link &l) { return !l.replaced; });
        for (const Link &l : ordered) {
            const auto [cx, cy] = callPoints_[l.call];
            const auto [fx, fy] = framePoints_[l.frame];
            // Both control points lie at half height, each straight above or below its own end, so
            // the curve leaves the call and meets the frame vertically. From (300, 200) to (340,
            // 400) they are (300, 300) and (340, 300).
            const double mid = (cy + fy) / 2;
            links_.out += "<path class=\"link " + std::string(l.replaced ? "replaced" : "carried") +
                          "\" data-call=\"" + std::to_string(l.call) + "\" data-frame=\"" +
                          std::to_string(l.frame) + "\" d=\"M" + number(cx) + " " + number(cy) + "C" +
                          number(cx) + " " + number(mid) + " " + number(fx) + " " + number(mid) + " " +
                          number(fx) + " " + number(fy) + "\" fill=\"none\" ";
            if (l.replaced) {
                links_.out += std::string("stroke=\"") + purple +
                              "\" stroke-width=\"3\" stroke-dasharray=\"0.1 5\" stroke-linecap=\"round\"/>\n";
            } else {
                links_.out += std::string("stroke=\"") + carriedLink +
                              "\" stroke-width=\"1\" stroke-opacity=\"0.75\"/>\n";
            }
        }
    }

    // Pan, tilt and zoom position over time, each on its own scale.
    double motion(double top) {
        struct Series {
            const char *name;
            const char *unit;
            const char *colour;
            bool hex;
            double (*value)(const MotionSample &);
        };
        const std::array<Series, 3> series = {{
            {"pan", "degrees", blue, false, [](const MotionSample &m) { return m.panDeg; }},
            {"tilt", "degrees", orange, false, [](const MotionSample &m) { return m.tiltDeg; }},
            {"zoom", "position", purple, true, [](const MotionSample &m) { return static_cast<double>(m.zoom); }},
        }};
        double y = top;
        for (const Series &s : series) {
            // Starts from the first sample rather than 0, so the pan and tilt ranges are those of
            // the samples, even when all lie on one side of zero.
            double low = s.value(run_.motion.front());
            double high = low;
            for (const MotionSample &m : run_.motion) {
                low = std::min(low, s.value(m));
                high = std::max(high, s.value(m));
            }
            if (s.hex) {
                low = std::min(low, 0.0); // zoom from wide
            }
            const ValueAxis axis = valueAxis(low, high, s.hex);
            // SVG's y grows downwards, so bottom is the larger number. The 8 units kept free at
            // each end leave 80 of the 96 for the curve.
            const double bottom = y + motionHeight - 8;
            const double ceiling = y + 8;
            background_.rect(0, y, width, motionHeight, "#FFFFFF");
            background_.text(16, y + 20, laneFont, "start", ink, s.name,
                             "class=\"lane-name\" font-weight=\"bold\"");
            background_.text(16, y + 36, labelFont, "start", muted, s.unit);
            background_.out += "<g class=\"value-axis\">";
            for (const double v : axis.values) {
                const double vy = axis.y(v, bottom, ceiling);
                background_.line(plotLeft, vy, plotRight, vy, rule, 1);
                background_.text(plotLeft - 8, vy + 4, axisFont, "end", muted, valueLabel(v, s.hex));
            }
            background_.out += "</g>\n";
            std::string points;
            for (const MotionSample &m : run_.motion) {
                if (!points.empty()) {
                    points += ' ';
                }
                points += number(scale_.x(m.timeMs));
                points += ',';
                points += number(axis.y(s.value(m), bottom, ceiling));
            }
            // The curve goes to the marks layer, so the grid lines and the panel's white
            // background stay beneath it.
            marks_.out += std::string("<polyline class=\"motion\" data-series=\"") + s.name + "\" points=\"" +
                          points + "\" fill=\"none\" stroke=\"" + s.colour +
                          "\" stroke-width=\"2\" stroke-linejoin=\"round\"/>\n";
            y += motionHeight + 6;
        }
        // Drawn once across all three panels, after their white backgrounds, which would cover it.
        gridLines(top, y);
        return y;
    }

    const Run &run_;
    const Model &model_;
    TimeScale scale_;
    Writer background_;
    Writer links_;
    Writer marks_;
    std::vector<CallPlace> callPlaces_;
    std::size_t callRowsUsed_ = 1;
    std::vector<std::optional<LaneLabel>> frameLabels_;
    std::vector<LaneLabel> countdownLabels_;
    std::array<std::size_t, kindCount> laneRowsUsed_{};
    bool showOther_ = false;
    std::vector<Tick> axisTicks_;
    double lanesTop_ = 0;
    std::vector<std::pair<double, double>> callPoints_;
    std::vector<std::pair<double, double>> framePoints_;
};

} // namespace

std::string renderSvg(const Run &run) {
    // Drawing holds only a reference to the model, so this local has to live until render()
    // returns.
    const Model model = buildModel(run);
    return Drawing(run, model).render();
}

} // namespace ptzhost::timeline
