#pragma once

// What applying a held step of the session playback record would put in
// place, read completely from the step's text before anything changes.
// Songs are named by path and looked up in the library only when the plan is
// applied.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Records.h"
#include "platform/qt/store/FillerTunesSettings.h"

namespace jexo::desktop {

struct SessionReplayPlan {
    struct Singer {
        std::int32_t recordedId = 0;  // maps the entries below when above 0
        std::string name;
        // Away and Skipped as recorded; any other state text reads as Ready.
        jexo::core::SingerState state = jexo::core::SingerState::Ready;
    };
    struct Entry {
        std::int32_t singerId = 0;  // the recorded singer id
        std::string path;           // the song's path; empty when it has none
    };
    struct Finished {
        Entry entry;
        std::string singer;
        double playedAt = 0.0;
    };

    QString action;  // the step's label
    std::vector<Singer> singers;
    std::vector<Entry> queue;
    // The current performance waiting for START; one recorded as already
    // sung is the last entry of `history` instead.
    std::optional<Entry> current;
    std::vector<Finished> history;
    // The filler tunes as they will be, normalised; nothing leaves them as
    // they are.
    std::optional<FillerTunesState> fillerTunes;
};

// The plan of the step `text`; nothing when the text is not a JSON object,
// when "state", its "singers" or "queue" is missing, when an element of the
// singers, queue, history or playlists is not an object, when an entry of a
// recorded singer, or the current performance, has no "song", when a track is
// not text, or when any member read has another JSON type than it should.
std::optional<SessionReplayPlan> readSessionReplayPlan(std::string_view text);

}  // namespace jexo::desktop
