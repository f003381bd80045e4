#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace jexo::core {

// True for the ASCII white-space bytes: space, tab, LF, VT, FF and CR. Bytes at
// or above 0x80 are never white space.
bool isAsciiWhitespace(char c);

// A copy of `text` without its leading and trailing ASCII white space; white
// space inside the text is kept.
std::string trimAsciiWhitespace(std::string_view text);

// A copy of `text` with A-Z mapped to a-z and every other byte unchanged.
std::string asciiLowercase(std::string_view text);

// The length of the well-formed UTF-8 sequence (shortest form, no surrogate,
// at most U+10FFFF) that starts at text[at], 1 for an ASCII byte, or 0 when the
// bytes there are malformed. For a malformed sequence `malformedLength`, when
// given, receives how many bytes it spans: the longest start that could still
// have become a valid sequence, at least one byte.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at,
                               std::size_t* malformedLength = nullptr);

// A copy of `text` in which each malformed UTF-8 sequence (as
// `utf8SequenceLength` spans it) becomes one U+FFFD, so the result is always
// valid UTF-8; well-formed text comes back unchanged.
std::string toValidUtf8(std::string_view text);

}  // namespace jexo::core
