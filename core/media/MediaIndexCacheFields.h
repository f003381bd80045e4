#pragma once

// The field and line pieces of the media index cache text. Internal to
// MediaIndexCache.cpp; declared here so that its tests can reach the edge cases
// that no whole file shows plainly.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace jexo::core {

// '\' -> "\\", TAB -> "\t", LF -> "\n", CR -> "\r"; every other byte copied.
std::string escapeIndexField(std::string_view field);

// Reverses escapeIndexField; '\' before any other byte gives that byte, and a
// '\' ending the field stays.
std::string unescapeIndexField(std::string_view field);

// (tag, value) when the line holds exactly two fields.
std::optional<std::pair<std::string_view, std::string_view>> splitTagValue(std::string_view line);

}  // namespace jexo::core
