// Draws the timeline. Top to bottom: title, legend, time axis, the calls
// lane, one lane per frame kind, the camera's motion, the time axis again.
// Marks carry classes and data- attributes, so that a reader (or a test) can
// find every call, frame and link. The model says which call became which
// frame, the placement where each label goes; this file draws.
#include "timeline/timeline.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "report/output.h"
#include "timeline/svg.h"
#include "timeline/timeline_model.h"
#include "report/words.h"
#include "timeline_layout.h"
#include "timeline_motion.h"
#include "timeline_placement.h"
#include "timeline_style.h"
#include "timeline_writer.h"
#include "visca/hex.h"

namespace ptzhost::timeline {
namespace {

using namespace style;
using svg::escape;
using svg::number;

// The centre of a drawn mark, kept so that the links can start and end on it.
struct Point {
    double x = 0;
    double y = 0;
};

// Builds the picture in four text layers while moving down the page: each part takes the y where
// it starts and returns the y where the next one may start. The lanes save the centres of their
// marks and the top axis saves its ticks, and drawLinks and gridLines read them later, so the
// order of calls in render matters. One object renders once: a second render would append to the
// same layers and points.
class Drawing {
public:
    // The scale needs the padded end before any member function could rely on a complete object,
    // so paddedEnd is static and takes the run and the model as arguments.
    Drawing(const Run &run, const Model &model)
        : run_(run), model_(model),
          scale_(paddedEnd(run, model), plotLeft, plotRight, idleStretches(run, model.frames, paddedEnd(run, model))),
          placement_(placeLabels(run, model, scale_)) {}

    // Runs the parts from top to bottom and assembles the document last, because the height in the
    // svg element is known only after the lower axis.
    std::string render() {
        double y = header();
        y = axis(y + 6, true);
        const double lanesTop = y;
        y = frameLanes(callsLane(y));
        // Must follow both lane calls, which fill callPoints_ and framePoints_.
        drawLinks();
        // The lines go into the same layer as the lane backgrounds, so they must be added after
        // them or the filled rectangles would cover them.
        gridLines(lanesTop, y);
        if (!run_.motion.empty()) {
            const double motionTop = y + 14;
            y = drawMotion(run_.motion, scale_, motionTop, background_, marks_);
            gridLines(motionTop, y);
        }
        // y is now the bottom of the motion part if there is one, else of the last lane, so one
        // band crosses everything that shares the time scale.
        drawBreaks(lanesTop, y);
        y = axis(y + 4, false);
        // Leaves 16 px under the lower axis and rounds up, so that the height is a whole number.
        const double height = std::ceil(y + 16);
        std::string head = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" +
                           number(height) + "\" viewBox=\"0 0 " + number(width) + " " + number(height) +
                           "\" font-family=\"DejaVu Sans, Verdana, Arial, Helvetica, sans-serif\">\n";
        head += "<title>" + escape(titleText()) + "</title>\n";
        head += "<rect x=\"0\" y=\"0\" width=\"" + number(width) + "\" height=\"" + number(height) +
                "\" fill=\"#FFFFFF\"/>\n";
        // SVG paints in document order, so this order decides what lies on top: links run over the
        // bands of the breaks, and marks with their labels cover the ends of the links.
        return head + background_.out + breaks_.out + links_.out + marks_.out + "</svg>\n";
    }

private:
    // The scale runs one tick interval past the last event, and at least 1 ms, so a run that ends
    // at 0 still has a length to divide by. With an end of 12000 ms and an interval of 50 ms the
    // scale ends at 12050.
    static std::int64_t paddedEnd(const Run &run, const Model &model) {
        return model.endMs + std::max<std::int64_t>(run.info.intervalMs, 1);
    }

    // The axis's ticks and the breaks' lengths, 14 px apart at the least.
    TimeAxis timeAxisTicks() const { return timeAxis(scale_, axisFont, 14); }

    std::string titleText() const { return run_.info.driver + ", " + run_.info.camera; }

    // The title, the run's settings and its counts, then the legend.
    double header() {
        Writer &w = background_;
        // The 48 taken from the width are margins of 24 px on both sides, as for the other header
        // lines.
        w.text(24, 34, 22, "start", ink, fitted(titleText(), 22, width - 48), "font-weight=\"bold\"");
        const std::string params = run_.info.parameters ? *run_.info.parameters : "(none)";
        std::string second = "parameters " + params + separator + "tick " +
                             std::to_string(run_.info.intervalMs) + " ms" + separator + "run " +
                             seconds(model_.endMs);
        if (!run_.info.endReason.empty()) {
            second.append(", ended: ").append(run_.info.endReason);
        }
        // The note on the breaks at the right of the same line, where
        // nothing else cuts it.
        const std::string note = breaksNote();
        // The note and the settings share one baseline, so the settings are fitted to what the
        // note leaves, with 24 px between them. Without a note they get the full line.
        const double noteRoom = note.empty() ? 0 : svg::textWidth(note, 14) + 24;
        w.text(24, 58, 14, "start", ink, fitted(second, 14, width - 48 - noteRoom));
        if (!note.empty()) {
            w.text(width - 24, 58, 14, "end", muted, note, "class=\"breaks-note\"");
        }
        w.text(24, 80, 14, "start", muted, fitted(countsText(), 14, width - 48));
        return legend(98);
    }

    // Breaks whose length found no room under the axis have it in their
    // tooltips: "3 breaks too narrow for their length (see their tooltips)".
    std::string breaksNote() const {
        // timeAxis marks a break it could not label with an empty string. lengthLabel never
        // returns one, so counting empty labels counts exactly those breaks.
        const TimeAxis ticks = timeAxisTicks();
        const auto n = static_cast<std::size_t>(std::count_if(ticks.breaks.begin(), ticks.breaks.end(),
                                                              [](const Tick &t) { return t.label.empty(); }));
        if (n == 0) {
            return {};
        }
        const char *its = n == 1 ? "its" : "their";
        std::string note = counted(n, "break");
        return note.append(" too narrow for ").append(its).append(" length (see ").append(its).append(
            n == 1 ? " tooltip)" : " tooltips)");
    }

    // "12 calls, 0 refused · 18 frames sent, 18 completed, 0 errors, ..."
    std::string countsText() const {
        std::size_t refused = 0;
        for (const Call &c : run_.calls) {
            refused += c.result != 0 ? 1 : 0;
        }
        // Whether a call was replaced is known only from the model's links; the recorded call
        // itself does not tell.
        std::size_t replaced = 0;
        for (const Link &l : model_.links) {
            replaced += l.replaced ? 1 : 0;
        }
        std::string text = counted(run_.calls.size(), "call") + ", " + std::to_string(refused) + " refused" +
                           separator + outcomeText(run_.info.outcomes) +
                           strayText(run_.info.late, run_.info.unmatched);
        text.append(separator)
            .append(counted(replaced, "call"))
            .append(" replaced before ")
            .append(replaced == 1 ? "its" : "their")
            .append(" frame left");
        // Where frames crowd, labels without room are left out; say so.
        const auto unlabelled = static_cast<std::size_t>(
            std::count(placement_.frameLabels.begin(), placement_.frameLabels.end(), std::nullopt));
        // An empty optional in frameLabels stands for a frame whose label found no room. Its mark
        // and tooltip are still drawn, so only the text is missing from the picture.
        if (unlabelled > 0) {
            text.append(separator).append(counted(unlabelled, "frame label")).append(" left out for room");
        }
        return text;
    }

    // Lays the entries out row by row and returns the y below the last row. With top at 98, eight
    // entries fill two rows and give 144; a ninth or tenth opens a third row and gives 164.
    double legend(double top) {
        Writer &w = background_;
        struct Entry {
            std::string text;
            // Values up to 5 are cast straight to Mark below, so they must stay in step with that
            // enum's order.
            int symbol; // 0..5 marks, 6 carried link, 7 replaced link, 8 countdown, 9 break
        };
        std::vector<Entry> entries = {{{"call", 0},
                                               {"call refused (result not 0)", 1},
                                               {"call and the frame that carried it", 6},
                                               {"call replaced before its frame left", 7},
                                               {"frame completed", 2},
                                               {"frame answered with an error", 3},
                                               {"frame unanswered", 4},
                                               {"focus countdown", 8}}};
        // Cancelled frames and squeezed stretches are explained only when the run has them, which
        // keeps the usual legend at two rows.
        if (std::any_of(run_.frames.begin(), run_.frames.end(),
                        [](const Frame &f) { return f.outcome == Outcome::cancelled; })) {
            entries.push_back({"frame cancelled (a cancel, IF_Clear)", 5});
        }
        if (!scale_.squeezed().empty()) {
            entries.push_back({"idle, drawn squeezed; its length above it", 9});
        }
        // Four columns, as many rows as it takes.
        constexpr std::size_t columns = 4;
        const double column = (width - 48) / columns;
        double y = top + 10;
        // Entry 5, for example, lands in column 1 of row 1, at y = top + 30. After the loop y
        // holds the last row's centre, from which the return value is taken.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry &e = entries[i];
            const double x = 24 + column * static_cast<double>(i % columns);
            y = top + 10 + 20 * static_cast<double>(i / columns);
            w.out += "<g class=\"legend\">";
            if (e.symbol <= 5) {
                drawMark(w, static_cast<Mark>(e.symbol), x + 12, y);
            } else if (e.symbol == 6) {
                w.line(x, y, x + 24, y, carriedLink, 1.2);
            } else if (e.symbol == 7) {
                // A dash of 0.1 with round caps on a 3 px stroke shows as a dot, one every 5.1 px.
                // drawLinks uses the same pattern for replaced links, so the two must change
                // together.
                w.line(x, y, x + 24, y, purple, 3, "stroke-dasharray=\"0.1 5\" stroke-linecap=\"round\"");
            } else if (e.symbol == 8) {
                w.rect(x, y - 6, 24, 12, orange, "fill-opacity=\"0.3\"");
            } else {
                breakShape(w, x + 4, x + 20, y - 8, y + 8);
            }
            // The text starts 32 px into the column, after the symbol, and stops 8 px short of the
            // next column.
            w.text(x + 32, y + 4, labelFont, "start", ink, fitted(e.text, labelFont, column - 40));
            w.out += "</g>\n";
        }
        return y + 16;
    }

    // The time axis; above the lanes, with the squeezed stretches' lengths
    // on a row under it.
    double axis(double top, bool above) {
        Writer &w = background_;
        // Worked out afresh at each call from the same scale, so the upper and lower axes show the
        // same times at the same places.
        const TimeAxis ticks = timeAxisTicks();
        const double baseline = above ? top + 12 : top + 16;
        w.out += std::string("<g class=\"time-axis\" data-side=\"") + (above ? "top" : "bottom") + "\">\n";
        for (const Tick &t : ticks.ticks) {
            w.text(t.at, baseline, axisFont, "middle", muted, t.label, "class=\"time-label\"");
        }
        w.text(plotLeft - 24, baseline, axisFont, "end", muted, "time (s)");
        w.out += "</g>\n";
        // The lower axis has no row of break lengths, so its bottom is known here.
        if (!above) {
            return baseline + 6;
        }
        // gridLines reads these ticks, so the upper axis must be drawn before any grid line.
        axisTicks_ = ticks.ticks;
        if (ticks.breaks.empty()) {
            return baseline + 6;
        }
        const double row = baseline + 16;
        constexpr double rowStep = 14;
        for (const Tick &t : ticks.breaks) {
            // A break without a label is skipped here, but drawBreaks still gives its length in
            // the tooltip.
            if (!t.label.empty()) {
                w.text(t.at, row + rowStep * static_cast<double>(t.row), axisFont, "middle", ink, t.label,
                       "class=\"idle-length\" font-weight=\"bold\"");
            }
        }
        // The maximum with 1 keeps the unsigned subtraction from wrapping when breaks exist but
        // none got a label; one row is then left empty. With two rows used the result is baseline
        // + 16 + 14 + 6.
        return row + rowStep * static_cast<double>(std::max<std::size_t>(ticks.breakRowsUsed, 1) - 1) + 6;
    }

    // The first 24 px hold the line of marks, centred 12 px down, and each label row below adds
    // rowHeight.
    double laneHeight(std::size_t rows) const { return 24 + static_cast<double>(rows) * rowHeight; }

    // Even indexes are grey and odd ones white. The calls lane passes 0 and the frame lanes count
    // on from 1, so neighbours always differ. The band spans the whole picture, including the
    // names to the left of the plot.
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

    // Each call on its row, its label beside it. Returns the lane's bottom.
    double callsLane(double top) {
        // The 10 px are a margin of 5 above the first row and 5 below the last.
        const double height = 10 + static_cast<double>(placement_.callRowsUsed) * rowHeight;
        laneBackground(top, height, "calls", 0);
        for (std::size_t i = 0; i < run_.calls.size(); ++i) {
            const Call &c = run_.calls[i];
            const CallPlace &p = placement_.calls[i];
            const double x = scale_.x(c.timeMs);
            const double my = top + 5 + rowHeight / 2 + static_cast<double>(p.row) * rowHeight;
            // Added in the order of Run::calls, because drawLinks finds a call's point by its
            // index.
            callPoints_.push_back({x, my});
            marks_.out += "<g class=\"call\" data-call=\"" + std::to_string(i) + "\" data-ms=\"" +
                          std::to_string(c.timeMs) + "\" data-result=\"" + std::to_string(c.result) + "\">";
            marks_.title((c.label.empty() ? "" : c.label + ": ") + c.command + " at " + seconds(c.timeMs) + "\n" +
                         c.function + "(" + argumentList(c.args) + ") = " + std::to_string(c.result));
            drawMark(marks_, c.result == 0 ? Mark::call : Mark::refusedCall, x, my);
            // A call without room for its label has empty text here and keeps only its mark and
            // tooltip.
            if (!p.text.empty()) {
                // The placement gives the label's span but not its side. A span that ends at or
                // before the mark lies to its left, so the text is anchored by its right end, next
                // to the mark; otherwise it starts at the span's left end.
                const bool left = p.span.x1 <= x;
                marks_.text(left ? p.span.x1 : p.span.x0, my + 4, labelFont, left ? "end" : "start", ink, p.text,
                            "class=\"label\"");
            }
            marks_.out += "</g>\n";
        }
        return top + height;
    }

    // One lane per frame kind, with the focus countdowns in the focus-mode
    // lane, then every frame's mark. Returns the last lane's bottom.
    double frameLanes(double top) {
        double y = top;
        std::array<double, kindCount> markY{};
        // Leaves out the last kind, which must be FrameKind::other. The markY of a lane not drawn
        // stays 0, so showOther has to be true when any frame is of that kind.
        const std::size_t lanesShown = placement_.showOther ? kindCount : kindCount - 1;
        for (std::size_t k = 0; k < lanesShown; ++k) {
            const double h = laneHeight(placement_.laneRowsUsed[k]);
            laneBackground(y, h, kindName(static_cast<FrameKind>(k)), k + 1);
            markY[k] = y + 12;
            if (k == static_cast<std::size_t>(FrameKind::focusMode)) {
                // The bands go into the background layer, so they have to follow this lane's own
                // background.
                countdowns(y, h);
            }
            y += h;
        }
        // A separate loop over the frames, not one inside each lane, so that framePoints_ is
        // filled in frame order and Link::frame can index it.
        for (std::size_t j = 0; j < run_.frames.size(); ++j) {
            frameMark(j, markY[static_cast<std::size_t>(model_.frames[j].kind)]);
        }
        return y;
    }

    // The orange bands and their labels in the focus-mode lane at top;
    // with several cameras, each camera's countdowns on a strip of their
    // own, camera 1 at the top.
    void countdowns(double top, double height) {
        // At least one strip, so a run that reports no cameras does not divide by zero.
        const double strips = std::max<double>(run_.info.cameras, 1);
        // The strips share the lane's height less 1 px at the top and bottom. A lane 50 px high
        // with two cameras has strips of 24 px, and camera 2 starts at top + 25.
        const double strip = (height - 2) / strips;
        for (const Countdown &c : model_.countdowns) {
            const double x0 = scale_.x(c.fromMs);
            const double x1 = scale_.x(c.toMs);
            // Camera numbers start at 1. A number above the count is drawn on the last strip, so
            // it stays inside the lane.
            const double y = top + 1 + strip * static_cast<double>(std::min<double>(c.camera, strips) - 1);
            // At least 1 px wide, so that a countdown with no length can still be seen and hovered
            // over.
            background_.rect(x0, y, std::max(x1 - x0, 1.0), strip, orange,
                             "fill-opacity=\"0.28\" class=\"countdown\" data-call=\"" + std::to_string(c.call) +
                                 "\" data-camera=\"" + std::to_string(c.camera) + "\"");
        }
        // The labels go into the marks layer, above the bands and the links. Row 0 of the labels
        // lies one rowHeight below the line of marks, as it does for frame labels.
        for (const LaneLabel &l : placement_.countdownLabels) {
            marks_.text(l.x, top + 12 + 4 + rowHeight * static_cast<double>(l.row + 1), labelFont, "start",
                             "#7A5200", l.text, "class=\"label\"");
        }
    }

    // Must be called for j = 0, 1, 2 and so on, since it appends the frame's point. The recorded
    // frame and its reading share the index.
    void frameMark(std::size_t j, double my) {
        const Frame &f = run_.frames[j];
        const FrameReading &r = model_.frames[j];
        const double x = scale_.x(f.timeMs);
        framePoints_.push_back({x, my});
        marks_.out += std::string("<g class=\"frame\" data-frame=\"") + std::to_string(j) + "\" data-tick=\"" +
                      std::to_string(f.tick) + "\" data-ms=\"" + std::to_string(f.timeMs) + "\" data-kind=\"" +
                      kindId(r.kind) + "\" data-outcome=\"" +
                      outcomeId(f.outcome) + "\">";
        // The tooltip holds the kind, meaning, tick, time, raw bytes and outcome, so a frame whose
        // label was left out can still be identified.
        std::string tip = std::string(kindName(r.kind)) + ": " + r.meaning + "\ntick " + std::to_string(f.tick) +
                          " at " + seconds(f.timeMs) + "\n" + visca::hexBytes(f.bytes) + "\n" + outcomeId(f.outcome);
        if (f.outcome == Outcome::error && !f.errorName.empty()) {
            tip += ": " + f.errorName;
        }
        marks_.title(tip);
        drawMark(marks_, outcomeMark(f.outcome), x, my);
        if (placement_.frameLabels[j]) {
            const LaneLabel &l = *placement_.frameLabels[j];
            marks_.text(l.x, my + 4 + rowHeight * static_cast<double>(l.row + 1), labelFont, "start",
                        f.outcome == Outcome::error ? "#A04000" : ink, l.text, "class=\"label\"");
        }
        marks_.out += "</g>\n";
    }

    // Over each squeezed stretch, from the lanes' top to the motion's
    // bottom: a pale band with zigzag edges, the picture torn there.
    void drawBreaks(double top, double bottom) {
        for (const Squeeze &s : scale_.squeezed()) {
            breaks_.out += "<g class=\"idle\" data-from-ms=\"" + std::to_string(s.fromMs) + "\" data-to-ms=\"" +
                           std::to_string(s.toMs) + "\">";
            breaks_.title("nothing happened from " + seconds(s.fromMs) + " to " + seconds(s.toMs) + ": " +
                          seconds(s.toMs - s.fromMs) + ", drawn squeezed");
            // The zigzag edges are drawn inside the stretch: 6 px in from each side, or a quarter
            // of the width if that is less. A stretch of 12 px is inset by 3 and keeps 6, so a
            // narrow band never turns inside out.
            const double inset = std::min(6.0, (s.x1 - s.x0) / 4);
            breakShape(breaks_, s.x0 + inset, s.x1 - inset, top, bottom);
            breaks_.out += "</g>\n";
        }
    }

    // Replaced links last, so that the dots stay visible over the lines.
    void drawLinks() {
        // A copy, because the model is const and the links are reordered for painting.
        std::vector<Link> ordered = model_.links;
        // Links that satisfy the predicate, the carried ones, come first; within both groups the
        // model's order by frame and call is kept, so the output is the same for the same run.
        std::stable_partition(ordered.begin(), ordered.end(), [](const Link &l) { return !l.replaced; });
        for (const Link &l : ordered) {
            const Point c = callPoints_[l.call];
            const Point f = framePoints_[l.frame];
            // Both control points sit at half height, one straight below the call and one straight
            // above the frame, so the curve leaves and arrives vertically. From (100, 120) to
            // (180, 300) the path is "M100 120C100 210 180 210 180 300".
            const double mid = (c.y + f.y) / 2;
            links_.out += "<path class=\"link " + std::string(l.replaced ? "replaced" : "carried") + "\" data-call=\"" +
                          std::to_string(l.call) + "\" data-frame=\"" + std::to_string(l.frame) + "\" d=\"M" +
                          number(c.x) + " " + number(c.y) + "C" + number(c.x) + " " + number(mid) + " " +
                          number(f.x) + " " + number(mid) + " " + number(f.x) + " " + number(f.y) +
                          "\" fill=\"none\" ";
            if (l.replaced) {
                links_.out += std::string("stroke=\"") + purple +
                              "\" stroke-width=\"3\" stroke-dasharray=\"0.1 5\" stroke-linecap=\"round\"/>\n";
            } else {
                links_.out += std::string("stroke=\"") + carriedLink + "\" stroke-width=\"1\" stroke-opacity=\"0.75\"/>\n";
            }
        }
    }

    // Held by reference, so the run and the model must outlive the drawing.
    const Run &run_;
    const Model &model_;
    // Members are initialised in the order they are declared, and placement_ is computed from
    // scale_, so scale_ must stay before it.
    TimeScale scale_;
    Placement placement_;
    // The four layers, declared in the order in which render joins them.
    Writer background_;
    Writer breaks_;
    Writer links_;
    Writer marks_;
    std::vector<Tick> axisTicks_;
    std::vector<Point> callPoints_;
    std::vector<Point> framePoints_;
};

} // namespace

// The model is a local that the drawing only refers to; the temporary Drawing is finished before
// the model goes away.
std::string renderSvg(const Run &run) {
    const Model model = buildModel(run);
    return Drawing(run, model).render();
}

} // namespace ptzhost::timeline
