/*
 * Turns the event model into JSON step documents, keeps the newest steps within a step count and a
 * text byte budget, and summarizes and writes them as one record file. Every writer appends to a
 * std::string by hand, so member order and commas come from the order of the calls.
 * writeSessionStepJson and sessionStateFacts run together for each change: one gives the step's
 * text, the other the counts the summary needs. SessionRecordSteps::append holds both in a deque,
 * and stats() passes the times of all steps and the facts of the newest to
 * computeSessionRecordStats. writeSessionRecordFileJson then wraps that summary around the held
 * texts, and the remaining helpers read and format times and file names.
 */
#include "core/records/SessionRecord.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "core/json/JsonWriter.h"

namespace jexo::core {

namespace {

// The shortest decimal text that reads back to the same double.
void writeJsonDouble(std::string& out, double value) {
    // JSON has no NaN or infinity, so any non-finite value is written as 0.
    if (!std::isfinite(value)) value = 0.0;
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// 24 chars hold the longest int64 text, "-9223372036854775808" (20 chars), so to_chars cannot run
// out of room.
void writeJsonSigned(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void writeStringArray(std::string& out, std::span<const std::string> texts) {
    out += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ',';
        writeJsonString(out, texts[i]);
    }
    out += ']';
}

// rotationIndex is the singer's position in the span, passed in by the caller. A "state" member is
// written only for Away and Skipped; any other state writes nothing, so a reader must treat a
// missing member as neither.
void writeStepSinger(std::string& out, const Singer& singer, std::size_t rotationIndex) {
    out += "{\"id\":";
    writeJsonUnsigned(out, singer.id);
    out += ",\"name\":";
    writeJsonString(out, singer.name);
    out += ",\"rotationIndex\":";
    writeJsonUnsigned(out, rotationIndex);
    if (singer.state == SingerState::Away) out += ",\"state\":\"Away\"";
    if (singer.state == SingerState::Skipped) out += ",\"state\":\"Skipped\"";
    out += '}';
}

// playedAt goes through writeJsonDouble, so a non-finite time is stored as 0.
void writeStepHistoryEntry(std::string& out, const HistoryEntry& entry) {
    out += "{\"id\":";
    writeJsonUnsigned(out, entry.id);
    out += ",\"singerId\":";
    writeJsonUnsigned(out, entry.singerId);
    out += ",\"singer\":";
    writeJsonString(out, entry.singer);
    out += ",\"song\":";
    writeSongJson(out, entry.song);
    out += ",\"playedAt\":";
    writeJsonDouble(out, entry.playedAt);
    out += '}';
}

// currentIndex is signed and written with its sign, so a negative index survives. Playlists become
// an array of {name, tracks} objects in the vector's order, and an empty track list gives "[]".
void writeStepFiller(std::string& out, const FillerTunesSnapshot& filler) {
    out += "{\"playlistName\":";
    writeJsonString(out, filler.playlistName);
    out += ",\"mode\":";
    writeJsonString(out, filler.mode);
    out += ",\"volume\":";
    writeJsonDouble(out, filler.volume);
    out += ",\"shuffle\":";
    out += filler.shuffle ? "true" : "false";
    out += ",\"currentIndex\":";
    writeJsonSigned(out, filler.currentIndex);
    out += ",\"tracks\":";
    writeStringArray(out, filler.tracks);
    out += ",\"playlists\":[";
    for (std::size_t i = 0; i < filler.playlists.size(); ++i) {
        if (i > 0) out += ',';
        out += "{\"name\":";
        writeJsonString(out, filler.playlists[i].first);
        out += ",\"tracks\":";
        writeStringArray(out, filler.playlists[i].second);
        out += '}';
    }
    out += "]}";
}

// Both slash kinds count as separators on every platform, so Windows and POSIX paths split the
// same way.
bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string writeSessionStepJson(std::uint64_t index, std::int64_t recordedAtEpochMs,
                                 std::string_view action, std::string_view mediaFolder,
                                 const EventModel& model, const FillerTunesSnapshot& filler,
                                 std::optional<double> currentCompletedAt) {
    std::string out = "{\"schema\":";
    writeJsonString(out, kSessionStepSchema);
    out += ",\"version\":1,\"index\":";
    writeJsonUnsigned(out, index);
    // The closing quote at 109 makes the milliseconds a JSON string of digits, the form
    // parseEpochMsText reads back.
    out += ",\"recordedAtEpochMs\":\"";
    writeJsonSigned(out, recordedAtEpochMs);
    out += "\",\"action\":";
    writeJsonString(out, action);
    out += ",\"mediaFolder\":";
    writeJsonString(out, mediaFolder);
    out += ",\"state\":{\"singers\":[";
    // rotationIndex is simply i, the singer's position in this span.
    const std::span<const Singer> singers = model.singers();
    for (std::size_t i = 0; i < singers.size(); ++i) {
        if (i > 0) out += ',';
        writeStepSinger(out, singers[i], i);
    }
    out += "],\"queue\":[";
    const SharedVector<QueueEntry>& queue = model.queue();
    for (std::size_t i = 0; i < queue.size(); ++i) {
        if (i > 0) out += ',';
        writeQueueEntryJson(out, queue[i]);
    }
    out += ']';
    if (model.current()) {
        out += ",\"current\":";
        writeQueueEntryJson(out, *model.current());
        if (currentCompletedAt) {
            // This drops the closing '}' of the entry object just written, which requires
            // writeQueueEntryJson to end with that brace. completedAt then becomes the object's
            // last member and the brace is restored.
            out.pop_back();
            out += ",\"completedAt\":";
            writeJsonDouble(out, *currentCompletedAt);
            out += '}';
        }
    }
    out += ",\"history\":[";
    const SharedVector<HistoryEntry>& history = model.history();
    for (std::size_t i = 0; i < history.size(); ++i) {
        if (i > 0) out += ',';
        writeStepHistoryEntry(out, history[i]);
    }
    out += "],\"fillerTunes\":";
    writeStepFiller(out, filler);
    // The first brace closes "state", the second closes the whole document.
    out += "}}";
    return out;
}

SessionStateFacts sessionStateFacts(const EventModel& model) {
    SessionStateFacts facts;
    facts.singerCount = static_cast<std::uint32_t>(model.singers().size());
    facts.queuedSongCount = static_cast<std::uint32_t>(model.queue().size());
    facts.currentSongCount = model.current() ? 1 : 0;
    facts.completedSongCount = static_cast<std::uint32_t>(model.history().size());

    // Keys are views into the model's own strings; they stay valid because the model is not
    // changed during this call. try_emplace with 0 makes every rotation name count even with no
    // history, and equal names fold into one key.
    std::unordered_map<std::string_view, std::uint32_t> completedByName;
    for (const Singer& singer : model.singers()) completedByName.try_emplace(singer.name, 0);
    std::unordered_set<std::string_view> paths;
    const auto addPath = [&paths](const std::string& path) {
        // Empty paths are not counted, and the views point into the model's song paths.
        if (!path.empty()) paths.insert(path);
    };
    for (const QueueEntry& entry : model.queue()) addPath(entry.song.path);
    if (model.current()) addPath(model.current()->song.path);
    for (const HistoryEntry& entry : model.history()) {
        // operator[] also adds history names that are not in the rotation. Example: singers A and
        // B with history D1 gives {A:0, B:0, D:1}, an average of 1/3.
        ++completedByName[entry.singer];
        addPath(entry.song.path);
    }
    facts.uniqueSongCount = static_cast<std::uint32_t>(paths.size());

    // The map is empty only with no singers and no history; then min, max and average stay 0.
    if (!completedByName.empty()) {
        std::uint64_t sum = 0;
        // Starting at the largest uint32 lets the first count replace it.
        std::uint32_t least = std::numeric_limits<std::uint32_t>::max();
        std::uint32_t most = 0;
        for (const auto& [name, count] : completedByName) {
            sum += count;
            least = std::min(least, count);
            most = std::max(most, count);
        }
        facts.minCompletedSongsPerSinger = least;
        facts.maxCompletedSongsPerSinger = most;
        facts.averageCompletedSongsPerSinger =
            static_cast<double>(sum) / static_cast<double>(completedByName.size());
    }
    return facts;
}

SessionRecordStats computeSessionRecordStats(std::span<const HeldSessionStep> steps) {
    SessionRecordStats stats;
    stats.entryCount = steps.size();
    // An empty span returns all zeros and never reaches steps.back() at 218.
    if (steps.empty()) return stats;

    std::optional<std::int64_t> first;
    std::optional<std::int64_t> previous;
    std::int64_t gapSum = 0;
    std::int64_t gapCount = 0;
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    std::int64_t most = 0;
    for (const HeldSessionStep& step : steps) {
        // A step with no time is skipped entirely, so the gap bridges it: 100, none, 400 gives one
        // gap of 300.
        if (!step.recordedAtEpochMs) continue;
        const std::int64_t time = *step.recordedAtEpochMs;
        if (!first) first = time;
        if (previous) {
            // A clock set back gives a gap of 0, never a negative one.
            const std::int64_t gap = time > *previous ? time - *previous : 0;
            gapSum += gap;
            ++gapCount;
            least = std::min(least, gap);
            most = std::max(most, gap);
        }
        previous = time;
    }
    // Only at least two known times give a gap; a single time leaves every time figure at 0.
    if (gapCount > 0) {
        // The total is last minus first known time, not the sum of the gaps. With 100, 400, 200
        // the gaps are 300 and 0 but the total is 100, and 400 then 100 gives -300, clamped to 0.
        stats.totalDurationMs = std::max<std::int64_t>(*previous - *first, 0);
        // Both values are non-negative, so integer division rounds down: gaps 300 and 1 give 150.
        stats.averageActionGapMs = gapSum / gapCount;
        stats.minActionGapMs = least;
        stats.maxActionGapMs = most;
    }

    // Counts come only from the newest step, even when that step has no time.
    const SessionStateFacts& last = steps.back().facts;
    stats.singerCount = last.singerCount;
    stats.completedSongCount = last.completedSongCount;
    stats.queuedSongCount = last.queuedSongCount;
    stats.currentSongCount = last.currentSongCount;
    // Example: 2 queued, 1 completed and no current gives 3 references.
    stats.totalSongReferences =
        last.queuedSongCount + last.completedSongCount + last.currentSongCount;
    stats.uniqueSongCount = last.uniqueSongCount;
    stats.averageCompletedSongsPerSinger = last.averageCompletedSongsPerSinger;
    stats.minCompletedSongsPerSinger = last.minCompletedSongsPerSinger;
    stats.maxCompletedSongsPerSinger = last.maxCompletedSongsPerSinger;
    return stats;
}

void SessionRecordSteps::append(HeldSessionStep step) {
    // A step with no text adds no bytes, and 236 subtracts the same way, so textBytes_ stays the
    // sum of the held texts.
    textBytes_ += step.text ? step.text->size() : 0;
    steps_.push_back(std::move(step));
    // The size > 1 guard keeps the newest step even when it alone exceeds the byte limit. Example:
    // with a limit of 100, four 25-byte texts total exactly 100 and stay; a 1-byte fifth makes
    // 101, so the oldest goes, leaving 76.
    while (steps_.size() > 1 && (steps_.size() > stepLimit_ || textBytes_ > textByteLimit_)) {
        textBytes_ -= steps_.front().text ? steps_.front().text->size() : 0;
        steps_.pop_front();
        // The cursor is a position, so removing the front shifts it down by one. With 512 held and
        // the cursor at 3, the 513th append drops one step and the cursor becomes 2; a cursor of 0
        // stays at 0.
        if (cursor_ > 0) --cursor_;
    }
}

void SessionRecordSteps::clear() {
    steps_.clear();
    textBytes_ = 0;
    cursor_ = 0;
}

SessionRecordStats SessionRecordSteps::stats() const {
    // The deque is not contiguous; the summary reads the times of at most
    // 512 steps and the facts of the newest.
    std::vector<HeldSessionStep> view;
    view.reserve(steps_.size());
    for (const HeldSessionStep& step : steps_) {
        // The span passed to computeSessionRecordStats needs contiguous storage. Only the times
        // are copied: texts stay null and facts empty, so no string is shared.
        view.push_back({nullptr, step.recordedAtEpochMs, {}});
    }
    // Only the newest step's facts are read by computeSessionRecordStats, so only they are copied.
    if (!view.empty()) view.back().facts = steps_.back().facts;
    return computeSessionRecordStats(view);
}

std::vector<std::shared_ptr<const std::string>> SessionRecordSteps::texts() const {
    std::vector<std::shared_ptr<const std::string>> texts;
    texts.reserve(steps_.size());
    // Only the shared_ptrs are copied; each text lives on while any holder keeps it.
    for (const HeldSessionStep& step : steps_) texts.push_back(step.text);
    return texts;
}

void writeSessionRecordSummaryJson(std::string& out, const SessionRecordStats& stats) {
    // number writes a bare unsigned value; digits writes a signed value between quotes. Both
    // prepend the comma.
    const auto number = [&out](std::string_view key, std::uint64_t value) {
        out += ",\"";
        out += key;
        out += "\":";
        writeJsonUnsigned(out, value);
    };
    const auto digits = [&out](std::string_view key, std::int64_t value) {
        out += ",\"";
        out += key;
        out += "\":\"";
        writeJsonSigned(out, value);
        out += '"';
    };
    // entryCount comes first and is written by hand, because each lambda starts with a comma.
    out += "{\"entryCount\":";
    writeJsonUnsigned(out, stats.entryCount);
    digits("totalDurationMs", stats.totalDurationMs);
    out += ",\"totalDuration\":";
    writeJsonString(out, formatDurationText(stats.totalDurationMs));
    digits("averageActionGapMs", stats.averageActionGapMs);
    digits("minActionGapMs", stats.minActionGapMs);
    digits("maxActionGapMs", stats.maxActionGapMs);
    number("singerCount", stats.singerCount);
    number("completedSongCount", stats.completedSongCount);
    number("queuedSongCount", stats.queuedSongCount);
    number("currentSongCount", stats.currentSongCount);
    number("totalSongReferences", stats.totalSongReferences);
    number("uniqueSongCount", stats.uniqueSongCount);
    out += ",\"averageCompletedSongsPerSinger\":";
    writeJsonDouble(out, stats.averageCompletedSongsPerSinger);
    number("minCompletedSongsPerSinger", stats.minCompletedSongsPerSinger);
    number("maxCompletedSongsPerSinger", stats.maxCompletedSongsPerSinger);
    out += '}';
}

std::string writeSessionRecordFileJson(std::string_view mediaFolder,
                                       const SessionRecordStats& stats,
                                       std::span<const std::shared_ptr<const std::string>> steps) {
    // The reserve is only an estimate: 1024 for the fixed members and summary, plus the folder and
    // each text with its comma. Escaping can exceed it, and the string then simply grows.
    std::size_t bytes = 1024 + mediaFolder.size();
    for (const auto& step : steps) bytes += step ? step->size() + 1 : 0;
    std::string out;
    out.reserve(bytes);
    out += "{\"schema\":";
    writeJsonString(out, kSessionRecordSchema);
    out += ",\"version\":1,\"mediaFolder\":";
    writeJsonString(out, mediaFolder);
    out += ",\"rollingLimit\":";
    // This is the constant 512, whatever step limit the SessionRecordSteps was built with.
    writeJsonUnsigned(out, kSessionRecordRollingLimit);
    out += ",\"summary\":";
    writeSessionRecordSummaryJson(out, stats);
    out += ",\"entries\":[";
    bool firstEntry = true;
    for (const auto& step : steps) {
        // Null texts are skipped, and firstEntry puts commas only between entries actually
        // written.
        if (!step) continue;
        if (!firstEntry) out += ',';
        firstEntry = false;
        out += *step;
    }
    out += "]}";
    return out;
}

std::string formatDurationText(std::int64_t milliseconds) {
    // Negative input is clamped before dividing. Example: 3723000 ms is 3723 s, which is 1 h,
    // (3723 - 3600) / 60 = 2 m and 3723 % 60 = 3 s, giving "1h 2m 3s".
    const std::int64_t seconds = std::max<std::int64_t>(milliseconds, 0) / 1000;
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = (seconds - hours * 3600) / 60;
    std::string text;
    if (hours > 0) text += std::to_string(hours) + "h ";
    text += std::to_string(minutes) + "m " + std::to_string(seconds % 60) + "s";
    return text;
}

std::optional<std::int64_t> parseEpochMsText(std::string_view text) {
    std::size_t position = 0;
    // The unsigned char cast keeps isspace defined for bytes above 127.
    while (position < text.size() &&
           std::isspace(static_cast<unsigned char>(text[position])) != 0) {
        ++position;
    }
    bool negative = false;
    // from_chars accepts no '+', so the sign is read here and only a '-' is put back at 354.
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    const std::size_t digitsStart = position;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') ++position;
    // No digits after the optional sign gives nothing: "", "abc" and "-" all fail. Trailing
    // characters are ignored, so "+12abc" reads as 12.
    if (position == digitsStart) return std::nullopt;
    // Read with the sign, so that the smallest value is in range.
    std::string digits(negative ? "-" : "");
    digits.append(text.substr(digitsStart, position - digitsStart));
    std::int64_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A digit run beyond the int64 range, such as 9223372036854775808, makes from_chars report out
    // of range.
    if (result.ec != std::errc()) return std::nullopt;
    return value;
}

std::string formatRecordedAtText(std::string_view text) {
    const std::optional<std::int64_t> milliseconds = parseEpochMsText(text);
    if (!milliseconds) return "unknown time";
    const std::int64_t seconds = *milliseconds / 1000;
    // Division truncates toward zero, so a negative time gives a negative remainder; 374 shows its
    // absolute value.
    const std::int64_t remainder = *milliseconds - seconds * 1000;
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    // localtime_r converts with the process's time zone, which is why the tests set TZ first.
    if (localtime_r(&time, &local) == nullptr) return std::string(text);
    char buffer[64];
    // strftime returns 0 when the text does not fit, and the raw text is then returned.
    const std::size_t written = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    if (written == 0) return std::string(text);
    char fraction[8];
    const std::int64_t shown = remainder < 0 ? -remainder : remainder;
    // The 8-char buffer holds the at most four digits of 1000 + 999. Example: a remainder of 42
    // gives "1042", shown as "042".
    const auto end = std::to_chars(fraction, fraction + sizeof fraction, 1000 + shown).ptr;
    // 1000 + the remainder: its last three digits are the zero-padded ones.
    return std::string(buffer, written) + "." + std::string(end - 3, end);
}

std::string fileNameOrText(std::string_view path) {
    std::size_t start = 0;
    // A drive prefix such as "C:" is skipped, so "C:\" ends up with an empty rest and the whole
    // text is returned.
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 &&
        path[1] == ':') {
        start = 2;
    } else if (path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) &&
               !isSeparator(path[2])) {
        // A network share: the server's name is the root.
        start = 2;
        while (start < path.size() && !isSeparator(path[start])) ++start;
    }
    while (start < path.size() && isSeparator(path[start])) ++start;
    const std::string_view rest = path.substr(start);
    // The last separator of either kind ends the directory part. "\\server\share\x.mp3" has its
    // server skipped above, leaving "share\x.mp3" and then "x.mp3".
    const std::size_t last = rest.find_last_of("/\\");
    const std::string_view name = last == std::string_view::npos ? rest : rest.substr(last + 1);
    // A path ending in a separator has an empty last component, so "/home/host/tunes/" is returned
    // unchanged.
    if (name.empty()) return std::string(path);
    return std::string(name);
}

}  // namespace jexo::core
