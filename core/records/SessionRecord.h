#pragma once

// The session playback record: while the operator records a night, every
// committed change, completion, filler change and new event adds one step, a
// JSON document with the action's label, its time and a snapshot of the event
// right after it. This file writes those documents, keeps the newest of them
// within fixed bounds together with the few figures the summary needs from
// each, computes the summary and writes the record file's text. It also holds
// the small text helpers the readers of a held step share (times, durations,
// file names). Texts are UTF-8; nothing here keeps global state or blocks.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/event/EventModel.h"

namespace jexo::core {

// Steps the record holds; the newest are kept.
inline constexpr std::size_t kSessionRecordRollingLimit = 512;
// Bytes of step text the record holds; the oldest steps go first beyond it.
inline constexpr std::size_t kSessionRecordTextByteLimit = std::size_t{256} * 1024 * 1024;

inline constexpr std::string_view kSessionStepSchema = "jexo.sessionPlaybackRecord.step";
inline constexpr std::string_view kSessionRecordSchema = "jexo.sessionPlaybackRecord";

// The filler tunes as a step stores them. `playlists` is in the order of the
// playlists map (ascending by name as UTF-16 code units).
struct FillerTunesSnapshot {
    std::string playlistName;
    std::string mode;
    double volume = 0.0;
    bool shuffle = false;
    std::int32_t currentIndex = 0;
    std::vector<std::string> tracks;
    std::vector<std::pair<std::string, std::vector<std::string>>> playlists;
};

// What one step contributes to the summary, taken from the event as the step
// was recorded.
struct SessionStateFacts {
    std::uint32_t singerCount = 0;
    std::uint32_t completedSongCount = 0;
    std::uint32_t queuedSongCount = 0;
    std::uint32_t currentSongCount = 0;
    // Distinct non-empty song paths among the queue, the current performance
    // and the history.
    std::uint32_t uniqueSongCount = 0;
    // Completed songs per singer name (every name of the rotation, with 0,
    // and every name in the history; equal names count as one).
    double averageCompletedSongsPerSinger = 0.0;
    std::uint32_t minCompletedSongsPerSinger = 0;
    std::uint32_t maxCompletedSongsPerSinger = 0;
};

struct SessionRecordStats {
    std::uint64_t entryCount = 0;
    std::int64_t totalDurationMs = 0;     // first to last known time, never below 0
    std::int64_t averageActionGapMs = 0;  // rounded down
    std::int64_t minActionGapMs = 0;
    std::int64_t maxActionGapMs = 0;
    std::uint32_t singerCount = 0;
    std::uint32_t completedSongCount = 0;
    std::uint32_t queuedSongCount = 0;
    std::uint32_t currentSongCount = 0;
    std::uint32_t totalSongReferences = 0;
    std::uint32_t uniqueSongCount = 0;
    double averageCompletedSongsPerSinger = 0.0;
    std::uint32_t minCompletedSongsPerSinger = 0;
    std::uint32_t maxCompletedSongsPerSinger = 0;
};

// The step document's text: schema, version 1, `index`, recordedAtEpochMs
// (the milliseconds as a JSON string), action, mediaFolder and the state
// (singers with "state" only for Away and Skipped, queue, "current" only when
// there is a current performance, history, fillerTunes), members in that
// order. A current performance already sung, completed at
// `currentCompletedAt` (seconds since 1970), carries that time as its last
// member "completedAt", so that applying the step puts it in the history.
std::string writeSessionStepJson(std::uint64_t index, std::int64_t recordedAtEpochMs,
                                 std::string_view action, std::string_view mediaFolder,
                                 const EventModel& model, const FillerTunesSnapshot& filler,
                                 std::optional<double> currentCompletedAt = std::nullopt);

// The summary figures of the event as it is now.
SessionStateFacts sessionStateFacts(const EventModel& model);

// One held step: its text and what the summary needs of it.
struct HeldSessionStep {
    std::shared_ptr<const std::string> text;
    std::optional<std::int64_t> recordedAtEpochMs;
    SessionStateFacts facts;
};

// The summary over steps, oldest first: the time figures from the known
// times (gaps below 0 count as 0), the counts from the newest step.
SessionRecordStats computeSessionRecordStats(std::span<const HeldSessionStep> steps);

// The held steps, oldest first, and the cursor of the step to follow next.
class SessionRecordSteps {
  public:
    explicit SessionRecordSteps(std::size_t stepLimit = kSessionRecordRollingLimit,
                                std::size_t textByteLimit = kSessionRecordTextByteLimit)
        : stepLimit_(stepLimit), textByteLimit_(textByteLimit) {}

    // Appends `step`, then drops the oldest steps while more than the step
    // limit are held or their texts take more than the byte limit (the
    // newest step always stays). Each
    // dropped step moves a cursor above 0 back by one, so that it keeps
    // pointing at the same step.
    void append(HeldSessionStep step);
    // Forgets every step and puts the cursor at 0.
    void clear();

    bool empty() const { return steps_.empty(); }
    std::size_t size() const { return steps_.size(); }
    const HeldSessionStep& at(std::size_t position) const { return steps_.at(position); }
    const HeldSessionStep& back() const { return steps_.back(); }
    std::size_t textBytes() const { return textBytes_; }
    std::uint64_t cursor() const { return cursor_; }
    void setCursor(std::uint64_t cursor) { cursor_ = cursor; }

    SessionRecordStats stats() const;
    // The step texts, oldest first, shared with the record: cheap to take.
    std::vector<std::shared_ptr<const std::string>> texts() const;

  private:
    std::size_t stepLimit_;
    std::size_t textByteLimit_;
    std::deque<HeldSessionStep> steps_;
    std::size_t textBytes_ = 0;
    std::uint64_t cursor_ = 0;
};

// Appends the summary object: the fifteen figures in their fixed order, the
// total and the three gaps as JSON strings of decimal digits.
void writeSessionRecordSummaryJson(std::string& out, const SessionRecordStats& stats);

// The record file's text: schema, version 1, mediaFolder, rollingLimit 512,
// summary and entries (each held step text as it is), with no line end.
std::string writeSessionRecordFileJson(std::string_view mediaFolder,
                                       const SessionRecordStats& stats,
                                       std::span<const std::shared_ptr<const std::string>> steps);

// "1h 2m 3s", "1m 5s", "0m 4s": hours only when above 0, milliseconds below
// a second dropped, negative values as 0.
std::string formatDurationText(std::int64_t milliseconds);

// A stored time text read as wcstoll reads it: leading white space, an
// optional sign, then the digits up to the first other character. Nothing
// for a text without digits or a value outside the signed 64-bit range.
std::optional<std::int64_t> parseEpochMsText(std::string_view text);

// The stored time as local "YYYY-MM-DD HH:MM:SS.mmm"; "unknown time" for an
// empty or unreadable text; the text itself when the local time cannot be
// formed.
std::string formatRecordedAtText(std::string_view text);

// The last component of a path (both '/' and '\' separate, a drive letter or
// a network share's server leads); the whole text when that component is
// empty.
std::string fileNameOrText(std::string_view path);

}  // namespace jexo::core
