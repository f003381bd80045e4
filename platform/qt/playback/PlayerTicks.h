#pragma once

// What the playback feature's files share about the player's 100-ns ticks and its failures.

#include <QString>
#include <cstdint>
#include <exception>

namespace jexo::desktop {

inline constexpr std::int64_t kTicksPerMs = 10000;
inline constexpr std::int64_t kTicksPerSecond = 10000000;

// A player failure's text, for the status line.
inline QString messageOf(const std::exception& error) { return QString::fromUtf8(error.what()); }

}  // namespace jexo::desktop
