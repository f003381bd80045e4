#pragma once

// The value records of one karaoke event. Every text is UTF-8 and compared as
// exact bytes; records are plain values and never point at each other.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace jexo::core {

// The range of a signed 32-bit number: ids, counters and the whole numbers the
// stores and the JSON operations take keep within it.
inline constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Every kind of id runs from 1 to kMaxModelId; 0 means none or refused.
inline constexpr std::uint32_t kMaxModelId = 2147483646u;

// Whether an id counter may still give out an id.
constexpr bool isUsableModelId(std::uint32_t counter) {
    return counter >= 1 && counter <= kMaxModelId;
}

inline constexpr std::size_t kMaxSingers = 10000;
inline constexpr std::size_t kMaxQueueEntries = 100000;
inline constexpr std::size_t kMaxHistoryEntries = 100000;
// Songs per media folder scan and per media index.
inline constexpr std::size_t kMaxLibrarySongs = 500000;

inline constexpr double kDefaultMusicVolume = 0.85;

// Byte caps of the texts an event takes in. The recovery file stores texts up
// to the same caps, so whatever the event accepts can be saved and read back.
inline constexpr std::size_t kMaxPathBytes = 131072;  // song and lyrics paths
inline constexpr std::size_t kMaxTitleBytes = 32768;  // title, artist
inline constexpr std::size_t kMaxFormatBytes = 1024;
inline constexpr std::size_t kMaxSingerNameBytes = 1024;  // singers and history entries
// Largest singer id the recovery file stores; a history record naming a
// larger one is refused when it comes in, as no save could keep it.
inline constexpr std::uint32_t kMaxStoredSingerId = 1000000000u;

// True when `text` has at most `maxBytes` bytes and no NUL byte.
inline bool fitsTextCap(std::string_view text, std::size_t maxBytes) {
    return text.size() <= maxBytes && text.find('\0') == std::string_view::npos;
}

// True for a path that starts with "/" and fits kMaxPathBytes.
inline bool isStorablePath(std::string_view path) {
    return !path.empty() && path.front() == '/' && fitsTextCap(path, kMaxPathBytes);
}

// One media item of the library. `id` is 0 in a song that is not (or no longer)
// a library song. `format` is the extension without the dot; `cdgPath` is empty
// when the song has no lyrics file.
struct Song {
    std::uint32_t id = 0;
    std::string path;
    std::string title;
    std::string artist;
    std::string format;
    std::string cdgPath;

    bool operator==(const Song&) const = default;
};

// True when the song's texts fit their caps: a storable path, title and
// artist within kMaxTitleBytes, format within kMaxFormatBytes, and a lyrics
// path within kMaxPathBytes.
inline bool songFitsCaps(const Song& song) {
    return isStorablePath(song.path) && fitsTextCap(song.title, kMaxTitleBytes) &&
           fitsTextCap(song.artist, kMaxTitleBytes) && fitsTextCap(song.format, kMaxFormatBytes) &&
           fitsTextCap(song.cdgPath, kMaxPathBytes);
}

// Whether the choice of the next singer takes a singer in turn. Away and
// Skipped both pass the singer over while they keep their place and their
// songs; only the operator changes a state.
enum class SingerState : std::uint32_t {
    Ready = 0,
    Away = 1,
    Skipped = 2,
};

// True for the three states.
constexpr bool isKnownSingerState(SingerState state) {
    return state == SingerState::Ready || state == SingerState::Away ||
           state == SingerState::Skipped;
}

// One person in the rotation; the name is trimmed and never empty. A new
// singer is ready.
struct Singer {
    std::uint32_t id = 0;
    std::string name;
    SingerState state = SingerState::Ready;

    bool operator==(const Singer&) const = default;
};

// One queued song; the current performance is a QueueEntry too. `singer` is
// kept equal to the singer's current name.
struct QueueEntry {
    std::uint32_t id = 0;
    std::uint32_t singerId = 0;
    Song song;
    std::string singer;

    bool operator==(const QueueEntry&) const = default;
};

// One finished performance. `singer` is the name at the time it was recorded;
// `playedAt` is seconds since 1970-01-01 UTC, finite and not negative.
struct HistoryEntry {
    std::uint32_t id = 0;
    std::uint32_t singerId = 0;
    Song song;
    std::string singer;
    double playedAt = 0.0;

    bool operator==(const HistoryEntry&) const = default;
};

enum class PlaybackStatus : std::uint32_t {
    Stopped = 0,
    Playing = 1,
    Paused = 2,
};

}  // namespace jexo::core
