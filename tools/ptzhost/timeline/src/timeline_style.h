// The timeline's colours and measures, shared by the placement of its
// labels and its drawing.
#ifndef PTZHOST_TIMELINE_TIMELINE_STYLE_H
#define PTZHOST_TIMELINE_TIMELINE_STYLE_H

#include <cstddef>

namespace ptzhost::timeline::style {

// Okabe-Ito colours, which stay apart for every common colour vision.
inline constexpr const char *blue = "#0072B2";
inline constexpr const char *vermillion = "#D55E00";
inline constexpr const char *green = "#009E73";
inline constexpr const char *orange = "#E69F00";
inline constexpr const char *purple = "#CC79A7";
inline constexpr const char *ink = "#1A1A1A";
inline constexpr const char *muted = "#595959";
inline constexpr const char *rule = "#D9D9D9";
inline constexpr const char *carriedLink = "#7F7F7F";

inline constexpr double width = 1600;
inline constexpr double plotLeft = 150;
inline constexpr double plotRight = width - 36;
inline constexpr double labelFont = 13;
inline constexpr double laneFont = 14;
inline constexpr double axisFont = 12;
inline constexpr double labelGap = 8;
inline constexpr double rowHeight = 16;
inline constexpr std::size_t callRows = 7;
inline constexpr std::size_t frameRows = 3;
inline constexpr double motionHeight = 96;
inline constexpr const char *separator = "  \xC2\xB7  "; // a middle dot

} // namespace ptzhost::timeline::style

#endif
