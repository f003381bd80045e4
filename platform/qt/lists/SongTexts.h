#pragma once

// Texts made from songs and durations, shared by the lists' rows and the
// clipboard commands. None needs a window.

#include <QString>
#include <cstdint>
#include <string>

#include "core/base/Records.h"

namespace jexo::desktop {

// "M:SS" below one hour, "H:MM:SS" from one hour on; a negative count is
// taken as 0. 245 gives "4:05", 3600 gives "1:00:00".
QString formatDuration(std::int64_t seconds);
// The same text in UTF-8, appended to `out`, for rows built as UTF-8.
void appendDuration(std::string& out, std::int64_t seconds);

// "Artist - Title" when both are known, else whichever is known (possibly
// nothing).
QString songArtistTitleText(const jexo::core::Song& song);

}  // namespace jexo::desktop
