// UTF-8 as the tools' writers take it: text from files, the command line or
// the line may hold any bytes, and each writer (JSON, SVG) keeps the valid
// sequences.
#ifndef JSONTEXT_UTF8_H
#define JSONTEXT_UTF8_H

#include <cstddef>
#include <string_view>

namespace jsontext {

// The length of the valid UTF-8 sequence at the front of text, 0 if the
// first byte does not start one (or text is empty). Overlong forms,
// surrogates and code points above U+10FFFF are invalid.
std::size_t utf8SequenceLength(std::string_view text) noexcept;

} // namespace jsontext

#endif
