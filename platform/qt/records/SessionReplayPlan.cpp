#include "platform/qt/records/SessionReplayPlan.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_set>
#include <utility>

#include "platform/qt/records/SessionStepReaders.h"
#include "platform/qt/store/PlatformJson.h"

namespace jexo::desktop {

namespace {

QJsonObject requireObject(const QJsonValue& value, const QString& what) {
    if (!value.isObject()) throw JsonTypeError(what);
    return value.toObject();
}

QJsonArray requireArray(const QJsonObject& object, const QString& name) {
    const QJsonValue value = object.value(name);
    if (!value.isArray()) throw JsonTypeError(name);
    return value.toArray();
}

QJsonArray arrayOr(const QJsonObject& object, const QString& name) {
    return object.contains(name) ? requireArray(object, name) : QJsonArray();
}

QStringList stringsOf(const QJsonArray& array) {
    QStringList texts;
    texts.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isString()) throw JsonTypeError(QStringLiteral("tracks"));
        texts.push_back(value.toString());
    }
    return texts;
}

bool boolOr(const QJsonObject& object, const QString& name, bool fallback) {
    const QJsonValue value = object.value(name);
    if (value.isUndefined()) return fallback;
    if (!value.isBool()) throw JsonTypeError(name);
    return value.toBool();
}

jexo::core::SingerState stateOf(const QString& text) {
    if (text == QStringLiteral("Away")) return jexo::core::SingerState::Away;
    if (text == QStringLiteral("Skipped")) return jexo::core::SingerState::Skipped;
    return jexo::core::SingerState::Ready;
}

// The entry's singer id, and its song's path when `needsSong`.
SessionReplayPlan::Entry readEntry(const QJsonObject& entry, bool needsSong) {
    SessionReplayPlan::Entry read;
    read.singerId = jsonGetInt32(entry, QStringLiteral("singerId"));
    if (!needsSong) return read;
    const QJsonObject song =
        requireObject(entry.value(QStringLiteral("song")), QStringLiteral("song"));
    read.path = toUtf8Text(jsonGetStringOr(song, QStringLiteral("path"), QString()));
    return read;
}

// A performance sung to its end: its entry, the singer's name it keeps and
// the time in `timeMember`.
SessionReplayPlan::Finished readFinished(const QJsonObject& entry, const QString& timeMember) {
    SessionReplayPlan::Finished finished;
    finished.entry = readEntry(entry, true);
    finished.singer =
        toUtf8Text(jsonGetStringOr(entry, QStringLiteral("singer"), QStringLiteral("Singer")));
    finished.playedAt = jsonGetNumber(entry, timeMember, 0.0);
    return finished;
}

FillerTunesState readFillerTunes(const QJsonObject& filler) {
    FillerTunesState state;
    state.playlistName = normalizeFillerPlaylistName(
        jsonGetStringOr(filler, QStringLiteral("playlistName"), QStringLiteral("Default")));
    state.mode = normalizeFillerMode(
        jsonGetStringOr(filler, QStringLiteral("mode"), QStringLiteral("manual")));
    state.volume =
        std::clamp(jsonGetNumber(filler, QStringLiteral("volume"), kDefaultFillerVolume), 0.0, 1.0);
    state.shuffle = boolOr(filler, QStringLiteral("shuffle"), false);
    const std::int32_t currentIndex = jsonGetInt32(filler, QStringLiteral("currentIndex"));
    const QStringList tracks = stringsOf(arrayOr(filler, QStringLiteral("tracks")));

    state.playlists.clear();
    for (const QJsonValue& value : arrayOr(filler, QStringLiteral("playlists"))) {
        const QJsonObject playlist = requireObject(value, QStringLiteral("playlists"));
        state.playlists[normalizeFillerPlaylistName(
            jsonGetStringOr(playlist, QStringLiteral("name"), QStringLiteral("Default")))] =
            stringsOf(arrayOr(playlist, QStringLiteral("tracks")));
    }
    if (state.playlists.empty()) state.playlists[defaultFillerPlaylistName()] = {};
    state.playlists.try_emplace(state.playlistName, tracks);
    state.currentTracks = state.playlists.at(state.playlistName);
    const auto last = static_cast<std::int32_t>(state.currentTracks.size()) - 1;
    state.currentIndex = last < 0 ? 0 : std::clamp(currentIndex, 0, last);
    return state;
}

}  // namespace

std::optional<SessionReplayPlan> readSessionReplayPlan(std::string_view text) {
    try {
        const std::optional<QJsonObject> step = parseJsonObjectDocument(text);
        if (!step) return std::nullopt;
        const QJsonObject state =
            requireObject(step->value(QStringLiteral("state")), QStringLiteral("state"));

        SessionReplayPlan plan;
        plan.action = sessionStepLabel(*step);
        std::unordered_set<std::int32_t> recordedIds;
        for (const QJsonValue& value : requireArray(state, QStringLiteral("singers"))) {
            const QJsonObject singer = requireObject(value, QStringLiteral("singers"));
            SessionReplayPlan::Singer read;
            read.recordedId = jsonGetInt32(singer, QStringLiteral("id"));
            read.name = toUtf8Text(
                jsonGetStringOr(singer, QStringLiteral("name"), QStringLiteral("Singer")));
            read.state = stateOf(jsonGetStringOr(singer, QStringLiteral("state"), QString()));
            if (read.recordedId > 0) recordedIds.insert(read.recordedId);
            plan.singers.push_back(std::move(read));
        }
        const auto isRecorded = [&recordedIds](const QJsonObject& entry) {
            return recordedIds.contains(jsonGetInt32(entry, QStringLiteral("singerId")));
        };

        for (const QJsonValue& value : requireArray(state, QStringLiteral("queue"))) {
            const QJsonObject entry = requireObject(value, QStringLiteral("queue"));
            plan.queue.push_back(readEntry(entry, isRecorded(entry)));
        }
        // A current performance already sung comes back as the newest
        // history entry, played when it was completed, not as one waiting for
        // START to be sung again.
        std::optional<SessionReplayPlan::Finished> sung;
        if (state.contains(QStringLiteral("current"))) {
            const QJsonObject current =
                requireObject(state.value(QStringLiteral("current")), QStringLiteral("current"));
            SessionReplayPlan::Entry entry = readEntry(current, true);
            if (!current.contains(QStringLiteral("completedAt"))) {
                plan.current = std::move(entry);
            } else if (isRecorded(current)) {
                sung = readFinished(current, QStringLiteral("completedAt"));
            }
        }
        if (state.contains(QStringLiteral("history"))) {
            for (const QJsonValue& value : requireArray(state, QStringLiteral("history"))) {
                const QJsonObject entry = requireObject(value, QStringLiteral("history"));
                if (!isRecorded(entry)) continue;
                plan.history.push_back(readFinished(entry, QStringLiteral("playedAt")));
            }
        }
        if (sung) plan.history.push_back(std::move(*sung));
        if (state.contains(QStringLiteral("fillerTunes"))) {
            plan.fillerTunes = readFillerTunes(requireObject(
                state.value(QStringLiteral("fillerTunes")), QStringLiteral("fillerTunes")));
        }
        return plan;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace jexo::desktop
