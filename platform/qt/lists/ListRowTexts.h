#pragma once

// The row texts of the operator window's queue, rotation and history lists,
// the history note and the START/STOP caption, built from event records
// without a window. Rows are UTF-8, converted only when a list row changes;
// list items never interpret markup, so a name such as "<b>Ana</b>" shows as
// typed.

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/Records.h"

namespace jexo::desktop {

// The history list shows only the newest performances; the rest stay in the
// event for recovery.
inline constexpr std::size_t kHistoryViewLimit = 2000;
// The rotation's time estimate counts every queued song as this long.
inline constexpr std::int64_t kRotationSongEstimateSeconds = 180;

// A duration read from a song file, kept with the path it was read from.
struct QueueDurationEntry {
    std::string path;
    std::int64_t seconds = 0;  // 0: unknown
};
using QueueDurationCache = std::unordered_map<std::uint32_t, QueueDurationEntry>;

// The cached seconds of the song, or 0 when none are cached for exactly its
// path.
std::int64_t cachedDurationSeconds(const QueueDurationCache& cache, const jexo::core::Song& song);

// "n. Title — Artist · MP4 · CDG · 4:05": an empty title shows the file's
// stem, an empty artist or format is left out, " · AUDIO" stands for a song
// without lyrics file and "--:--" for an unknown (0) duration.
std::string queueRowText(std::size_t rowNumber, const jexo::core::Song& song,
                         std::int64_t durationSeconds);

// How many characters at the end of a queue row as queueRowText writes it
// are its format, its lyrics mark and its duration (" · MP4 · CDG · 4:05"),
// which a row too long for its list keeps whole; 0 for another text. A format
// is told from a title or artist that ends in " · " and a word by having no
// space.
qsizetype queueRowEndLength(QStringView row);

// "Ana · 2 songs · ~6:00 · LIVE / Away": the estimate only with songs, the
// badges only when there are any.
std::string rotationRowText(std::string_view singerName, std::int32_t songCount,
                            std::span<const std::string_view> badges);
// The same row appended to `out`, for a caller that reuses one buffer.
void appendRotationRowText(std::string& out, std::string_view singerName, std::int32_t songCount,
                           std::span<const std::string_view> badges);

// How many characters at the end of a rotation row as rotationRowText writes
// it are its song count, estimate and badges (" · 2 songs · ~6:00 · LIVE"),
// which a row too long for its list keeps whole; 0 for another text.
qsizetype rotationRowEndLength(QStringView row);

// "Singer — Title", with " — media unavailable" when the library no longer
// holds the song under the same path.
std::string historyRowText(const jexo::core::HistoryEntry& entry, bool mediaAvailable);

// Where the history list starts: the oldest entries past the view limit are
// not shown.
std::size_t historyRowsSkipped(std::size_t historyCount);
// The note over the history list; empty (and hidden) when every entry shows.
QString historyNoteText(std::size_t historyCount);

// What the operator window shows about the current performance. `openPending`
// (a media open has not finished) is the lists' own reading of the player, not
// the playback lifecycle's live state.
struct PerformanceFlags {
    bool openPending = false;
    bool live = false;
    bool paused = false;

    bool any() const { return openPending || live || paused; }
    // "STARTING", "LIVE" or "PAUSED" by the first flag that holds; empty
    // when none does.
    std::string_view badge() const;
};
PerformanceFlags performanceFlags(bool hasCurrent, jexo::core::PlaybackStatus status,
                                  std::uint64_t openGeneration);

// "STOP" or "START", with " AGAIN" while a first activation is held.
QString startStopCaption(bool stopMode, bool armed);

}  // namespace jexo::desktop
