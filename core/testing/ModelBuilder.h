#pragma once

// Builders and checks for tests of the event model. Queues are written as
// tokens: "A1" is an entry of singer "A" for song "1", so "A1 B1 A2" is a
// queue of three entries of two singers. Song "1" is the library song with
// path "/media/1.mp3" and title "1".

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/event/EventModel.h"

namespace jexo::core {

// Reaches counters no public operation can bring near their limits.
struct EventModelTestAccess {
    static void setNextSongId(EventModel& model, std::uint32_t value) { model.nextSongId_ = value; }
    // Names the singer at `position` past every check, for steps far larger
    // than any name the model takes.
    static void setSingerName(EventModel& model, std::size_t position, std::string name) {
        model.singers_.at(position).name = std::move(name);
    }
    // Makes the next library replacement look every path of the event up,
    // as it does after a change it cannot follow by song id.
    static void lookPathsUpNextTime(EventModel& model) { model.songCopiesExact_ = false; }
};

namespace testsupport {

inline std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> result;
    std::istringstream in{std::string(text)};
    for (std::string word; in >> word;) {
        result.push_back(word);
    }
    return result;
}

// The song a label stands for.
inline Song sampleSong(std::string_view label) {
    const std::string text(label);
    return Song{0, "/media/" + text + ".mp3", text, "Artist " + text, "mp3", ""};
}

// "A1" for an entry of singer "A" with song "1".
template <class Entry>
std::string tokenOf(const Entry& entry) {
    return entry.singer + entry.song.title;
}

template <class List>
std::string joinTokens(const List& list) {
    std::string text;
    for (const auto& entry : list) {
        text += (text.empty() ? "" : " ") + tokenOf(entry);
    }
    return text;
}

inline std::string queueText(const EventModel& model) { return joinTokens(model.queue()); }
inline std::string historyText(const EventModel& model) { return joinTokens(model.history()); }
inline std::string currentText(const EventModel& model) {
    return model.current() ? tokenOf(*model.current()) : "";
}
inline std::string rotationText(const EventModel& model) {
    std::string text;
    for (const Singer& singer : model.singers()) {
        text += (text.empty() ? "" : " ") + singer.name;
    }
    return text;
}

inline std::uint32_t singerIdOf(const EventModel& model, std::string_view name) {
    for (const Singer& singer : model.singers()) {
        if (singer.name == name) {
            return singer.id;
        }
    }
    return 0;
}

inline std::uint32_t songIdOf(const EventModel& model, std::string_view label) {
    const Song* song = model.findSongByPath(sampleSong(label).path);
    return song != nullptr ? song->id : 0;
}

// The id of the first queue entry written as `token`, else of the current
// performance when it matches, else 0.
inline std::uint32_t entryIdOf(const EventModel& model, std::string_view token) {
    for (const QueueEntry& entry : model.queue()) {
        if (tokenOf(entry) == token) {
            return entry.id;
        }
    }
    return model.current() && tokenOf(*model.current()) == token ? model.current()->id : 0;
}

inline std::uint32_t historyIdOf(const EventModel& model, std::string_view token) {
    for (const HistoryEntry& entry : model.history()) {
        if (tokenOf(entry) == token) {
            return entry.id;
        }
    }
    return 0;
}

class ModelBuilder {
  public:
    // Library songs by label, in order.
    ModelBuilder& songs(std::string_view labels) {
        for (const std::string& label : words(labels)) {
            song(label);
        }
        return *this;
    }
    // Singers by name, appended to the rotation.
    ModelBuilder& singers(std::string_view names) {
        for (const std::string& name : words(names)) {
            require(model_.addSinger(name) != 0, "add singer " + name);
        }
        return *this;
    }
    // Queue entries, appended in order; songs and singers are added first
    // when missing.
    ModelBuilder& queue(std::string_view tokens) {
        for (const std::string& token : words(tokens)) {
            require(model_.enqueueForSinger(song(token.substr(1)), singer(token.substr(0, 1))) != 0,
                    "queue " + token);
        }
        return *this;
    }
    ModelBuilder& current(std::string_view token) {
        require(model_.restoreCurrent(song(token.substr(1)), singer(token.substr(0, 1))),
                "make current " + std::string(token));
        return *this;
    }
    // Finished performances, oldest first.
    ModelBuilder& history(std::string_view tokens) {
        for (const std::string& token : words(tokens)) {
            const std::uint32_t singerId = singer(token.substr(0, 1));
            const double playedAt = 1000.0 + static_cast<double>(model_.history().size());
            require(model_.restoreHistoryEntry(song(token.substr(1)),
                                               static_cast<std::int32_t>(singerId), "", playedAt),
                    "finish " + token);
        }
        return *this;
    }
    // The named singer's state.
    ModelBuilder& state(std::string_view name, SingerState state) {
        require(model_.setSingerState(singerIdOf(model_, name), state),
                "set the state of " + std::string(name));
        return *this;
    }
    ModelBuilder& status(PlaybackStatus status) {
        require(model_.setPlaybackStatus(status), "set status");
        return *this;
    }

    EventModel build() const { return model_; }

  private:
    static void require(bool done, const std::string& what) {
        if (!done) {
            throw std::logic_error("ModelBuilder could not " + what);
        }
    }
    std::uint32_t song(std::string_view label) {
        const std::uint32_t id = model_.insertSong(sampleSong(label));
        require(id != 0, "add song " + std::string(label));
        return id;
    }
    std::uint32_t singer(std::string_view name) {
        const std::uint32_t id = singerIdOf(model_, name);
        return id != 0 ? id : model_.addSinger(name);
    }

    EventModel model_;
};

// Checks every invariant the model promises, and that both song lookups
// find every library song.
inline ::testing::AssertionResult invariantsHold(const EventModel& model) {
    std::ostringstream faults;
    const auto inRange = [](std::uint32_t id) { return id >= 1 && id <= kMaxModelId; };
    const auto check = [&faults](bool ok, const std::string& what) {
        if (!ok) {
            faults << what << "; ";
        }
    };

    std::set<std::uint32_t> songIds;
    std::set<std::string> paths;
    for (const Song& song : model.songs()) {
        check(inRange(song.id) && song.id < model.nextSongId(), "song id " + song.path);
        check(songIds.insert(song.id).second && paths.insert(song.path).second,
              "repeated song " + song.path);
        check(model.findSong(song.id) == &song, "id lookup misses " + song.path);
        check(model.findSongByPath(song.path) == &song, "path lookup misses " + song.path);
    }

    std::set<std::uint32_t> singerIds;
    for (const Singer& singer : model.singers()) {
        check(inRange(singer.id) && singer.id < model.nextSingerId(), "singer id " + singer.name);
        check(singerIds.insert(singer.id).second, "repeated singer id " + singer.name);
        check(!singer.name.empty(), "empty singer name");
        check(isKnownSingerState(singer.state), "singer state " + singer.name);
    }

    std::set<std::uint32_t> entryIds;
    const auto checkEntry = [&](const QueueEntry& entry) {
        const std::string token = tokenOf(entry);
        check(inRange(entry.id) && entry.id < model.nextQueueEntryId(), "entry id " + token);
        check(entryIds.insert(entry.id).second, "repeated entry id " + token);
        const Singer* singer = model.findSinger(entry.singerId);
        check(singer != nullptr && singer->name == entry.singer, "entry singer " + token);
        const Song* song = model.findSong(entry.song.id);
        check(song != nullptr && song->path == entry.song.path, "entry song " + token);
    };
    for (const QueueEntry& entry : model.queue()) {
        checkEntry(entry);
    }
    if (model.current()) {
        checkEntry(*model.current());
    }

    std::set<std::uint32_t> historyIds;
    for (const HistoryEntry& entry : model.history()) {
        const std::string token = tokenOf(entry);
        check(inRange(entry.id) && entry.id < model.nextHistoryEntryId(), "history id " + token);
        check(historyIds.insert(entry.id).second, "repeated history id " + token);
        check(entry.song.id == 0 || inRange(entry.song.id), "history song id " + token);
        check(entry.singerId <= kMaxModelId, "history singer id " + token);
        check(std::isfinite(entry.playedAt) && entry.playedAt >= 0.0, "playedAt " + token);
    }

    check(model.singers().size() <= kMaxSingers && model.queue().size() <= kMaxQueueEntries &&
              model.history().size() <= kMaxHistoryEntries,
          "a limit is exceeded");
    check(model.current() || model.playbackStatus() == PlaybackStatus::Stopped,
          "not stopped without a current performance");
    check(std::isfinite(model.musicVolume()) && model.musicVolume() >= 0.0 &&
              model.musicVolume() <= 1.0,
          "music volume");

    if (faults.str().empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << faults.str();
}

// Runs a refused operation and checks it reported refusal (0 or false) and
// left the model exactly as it was.
template <class Operation>
::testing::AssertionResult refusedWithoutChange(EventModel& model, Operation operation) {
    const EventModel before = model;
    const auto result = operation(model);
    if (result) {
        return ::testing::AssertionFailure() << "not refused; queue now: " << queueText(model);
    }
    if (!(model == before)) {
        return ::testing::AssertionFailure()
               << "refusal changed the model; queue " << queueText(before) << " -> "
               << queueText(model) << ", rotation " << rotationText(before) << " -> "
               << rotationText(model) << ", current " << currentText(before) << " -> "
               << currentText(model);
    }
    return invariantsHold(model);
}

}  // namespace testsupport
}  // namespace jexo::core
