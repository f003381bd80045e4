/*
 * Builds the UTF-8 texts of queue, rotation and history rows, and finds the length of a shown
 * row's fixed trailing parts. Row parts are joined by " · ". The end-length functions scan
 * separators from the right, so a title or name that holds a separator does not mislead them. Also
 * decides the stage badge from playback state, the history cut-off and note, and the START/STOP
 * caption.
 */
#include "platform/qt/lists/ListRowTexts.h"

#include <charconv>

#include "platform/qt/lists/SongTexts.h"

namespace jexo::desktop {
namespace {

using jexo::core::PlaybackStatus;
using jexo::core::Song;

constexpr std::string_view kDash = " \u2014 ";
constexpr std::string_view kDot = " \u00B7 ";

// Example: "/music/Track.01.mp3" gives "Track.01"; ".hidden" stays whole because a leading dot is
// not an extension.
std::string_view fileStem(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return name;
}

// The separators of a row's parts, as a list shows them.
constexpr QStringView kShownDot = u" \u00B7 ";

// Where the last separator before `before` starts; -1 when there is none.
qsizetype lastDotBefore(QStringView row, qsizetype before) {
    // Searches only the prefix before `before`, so repeated calls step leftward through the
    // separators.
    return before <= 0 ? -1 : row.first(before).lastIndexOf(kShownDot);
}

// The text between the separator at `at` and `end`.
QStringView partAfter(QStringView row, qsizetype at, qsizetype end) {
    const qsizetype start = at + kShownDot.size();
    return row.sliced(start, end - start);
}

// 24 chars hold the 20 digits of the largest `uint64_t`, so `to_chars` cannot run out of room.
void appendNumber(std::string& out, std::uint64_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace

// Returns 0 when the song is uncached, its path changed since caching, or the cached value is not
// positive.
std::int64_t cachedDurationSeconds(const QueueDurationCache& cache, const Song& song) {
    const auto found = cache.find(song.id);
    if (found == cache.end() || found->second.path != song.path) return 0;
    return found->second.seconds > 0 ? found->second.seconds : 0;
}

// Example: row 1, title "Song", format "mp3", a CDG file and no duration gives "1. Song · MP3 ·
// CDG · --:--". An empty title falls back to the file name without its extension.
std::string queueRowText(std::size_t rowNumber, const Song& song, std::int64_t durationSeconds) {
    std::string row;
    row.reserve(song.title.size() + song.artist.size() + 48);
    appendNumber(row, rowNumber);
    row += ". ";
    row += song.title.empty() ? fileStem(song.path) : std::string_view(song.title);
    if (!song.artist.empty()) {
        row += kDash;
        row += song.artist;
    }
    if (!song.format.empty()) {
        row += kDot;
        // Only ASCII lowercase letters are raised to uppercase.
        for (char c : song.format) row += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    row += song.cdgPath.empty() ? " \u00B7 AUDIO" : " \u00B7 CDG";
    row += kDot;
    if (durationSeconds > 0) {
        appendDuration(row, durationSeconds);
    } else {
        row += "--:--";
    }
    return row;
}

// For "1. Song · MP3 · CDG · --:--" the mark is "CDG" and "MP3" holds no space, so the result is
// the length of " · MP3 · CDG · --:--", which is 20. A part with a space is taken as the artist
// and is left out.
qsizetype queueRowEndLength(QStringView row) {
    // Neither the duration nor the lyrics mark holds a separator: the last
    // two are theirs, whatever the title and artist hold.
    const qsizetype durationAt = lastDotBefore(row, row.size());
    const qsizetype markAt = lastDotBefore(row, durationAt);
    if (markAt < 0) return 0;
    const QStringView mark = partAfter(row, markAt, durationAt);
    if (mark != u"CDG" && mark != u"AUDIO") return 0;
    qsizetype endAt = markAt;
    const qsizetype formatAt = lastDotBefore(row, markAt);
    if (formatAt >= 0) {
        const QStringView format = partAfter(row, formatAt, markAt);
        if (!format.isEmpty() && !format.contains(u' ')) endAt = formatAt;
    }
    return row.size() - endAt;
}

// Example: "Ann · 2 songs · ~… · UP NEXT" returns the length from " · 2 songs" to the end, because
// the badge and estimate parts do not start with digits followed by " song".
qsizetype rotationRowEndLength(QStringView row) {
    // The count is the last part that reads "N song": neither the estimate
    // nor a badge does.
    for (qsizetype at = lastDotBefore(row, row.size()); at >= 0; at = lastDotBefore(row, at)) {
        const QStringView rest = row.sliced(at + kShownDot.size());
        qsizetype digits = 0;
        while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9') ++digits;
        if (digits > 0 && rest.sliced(digits).startsWith(u" song")) return row.size() - at;
    }
    return 0;
}

void appendRotationRowText(std::string& row, std::string_view singerName, std::int32_t songCount,
                           std::span<const std::string_view> badges) {
    row += singerName;
    row += kDot;
    // Negative counts are shown as 0, with no estimate.
    const std::int32_t count = songCount > 0 ? songCount : 0;
    appendNumber(row, static_cast<std::uint64_t>(count));
    row += count == 1 ? " song" : " songs";
    if (count >= 1) {
        row += " \u00B7 ~";
        // The estimate is count × `kRotationSongEstimateSeconds`.
        appendDuration(row, std::int64_t{count} * kRotationSongEstimateSeconds);
    }
    for (std::size_t i = 0; i < badges.size(); ++i) {
        // The first badge follows " · " and each later one follows " / ", giving "· LIVE / Away".
        row += i == 0 ? kDot : std::string_view(" / ");
        row += badges[i];
    }
}

std::string rotationRowText(std::string_view singerName, std::int32_t songCount,
                            std::span<const std::string_view> badges) {
    std::string row;
    appendRotationRowText(row, singerName, songCount, badges);
    return row;
}

std::string historyRowText(const jexo::core::HistoryEntry& entry, bool mediaAvailable) {
    std::string row;
    row.reserve(entry.singer.size() + entry.song.title.size() + 32);
    row += entry.singer;
    row += kDash;
    row += entry.song.title;
    if (!mediaAvailable) {
        row += kDash;
        row += "media unavailable";
    }
    return row;
}

// Example: `kHistoryViewLimit + 3` entries skip 3; at or under the limit, none are skipped.
std::size_t historyRowsSkipped(std::size_t historyCount) {
    return historyCount > kHistoryViewLimit ? historyCount - kHistoryViewLimit : 0;
}

QString historyNoteText(std::size_t historyCount) {
    if (historyRowsSkipped(historyCount) == 0) return {};
    return QStringLiteral(
               "Showing the newest %1 performances. The full %2-entry history is "
               "retained for recovery.")
        .arg(kHistoryViewLimit)
        .arg(historyCount);
}

std::string_view PerformanceFlags::badge() const {
    // Checked in this order, so a pending open reads STARTING even if the status says playing.
    if (openPending) return "STARTING";
    if (live) return "LIVE";
    if (paused) return "PAUSED";
    return {};
}

PerformanceFlags performanceFlags(bool hasCurrent, PlaybackStatus status,
                                  std::uint64_t openGeneration) {
    PerformanceFlags flags;
    if (!hasCurrent) return flags;
    // A nonzero open generation marks an open in progress; live and paused then stay false, and
    // paused is only set when not live.
    flags.openPending = openGeneration != 0;
    flags.live = !flags.openPending && status == PlaybackStatus::Playing;
    flags.paused = !flags.live && status == PlaybackStatus::Paused;
    return flags;
}

// Example: stop mode with an activation held gives "STOP AGAIN".
QString startStopCaption(bool stopMode, bool armed) {
    QString caption = stopMode ? QStringLiteral("STOP") : QStringLiteral("START");
    if (armed) caption += QStringLiteral(" AGAIN");
    return caption;
}

}  // namespace jexo::desktop
