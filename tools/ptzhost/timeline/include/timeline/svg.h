// Small pieces for writing SVG by hand: text made safe for XML, numbers
// written the same way everywhere, and the width a label will take.
#ifndef PTZHOST_TIMELINE_SVG_H
#define PTZHOST_TIMELINE_SVG_H

#include <cstddef>
#include <string>
#include <string_view>

namespace ptzhost::svg {

// Text for XML content or a quoted attribute: & < > " ' escaped, valid
// UTF-8 kept, and each invalid byte or character XML forbids (controls
// other than tab, newline and carriage return) written as U+FFFD.
std::string escape(std::string_view text);

// A coordinate or length with at most one decimal: "12", "12.5", "-3".
std::string number(double value);

// Characters in UTF-8 text (what a label's width depends on).
std::size_t characters(std::string_view text) noexcept;

// A generous estimate of a label's width in the sans-serif fonts a viewer
// falls back to; labels placed with it do not touch.
double textWidth(std::string_view text, double fontSize) noexcept;

} // namespace ptzhost::svg

#endif
