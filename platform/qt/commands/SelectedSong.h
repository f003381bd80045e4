#pragma once

// The library song and the singer a song command (Queue song, Play now) acts
// on, read from the lists before its questions and checked again after them.
// UI thread only.

#include <cstdint>
#include <optional>

class QWidget;

namespace jexo::desktop {

struct CommandsDeps;

struct SongForSinger {
    std::uint32_t songId = 0;
    std::uint32_t singerId = 0;
};

// The visible selected library song and the selected singer; nothing, after
// saying on the status line what to select first, when either is missing.
// Without a singer `focusWithoutSinger` (may be null) takes the focus.
std::optional<SongForSinger> selectedSongForSinger(const CommandsDeps& deps,
                                                   QWidget* focusWithoutSinger);

// Whether the song is still the visible selected one and both the song and
// the singer (selected or not) are still in the event.
bool songAndSingerHold(const CommandsDeps& deps, SongForSinger chosen);

}  // namespace jexo::desktop
