#pragma once

// Readers that turn a held step of the session playback record (or a part of
// one, parsed into the platform's JSON classes) back into texts. None throws:
// each has a fallback for a missing or malformed member.

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>

namespace jexo::desktop {

// The step's "action"; "recorded state" when it is missing or not text.
QString sessionStepLabel(const QJsonObject& step);
// The step's "recordedAtEpochMs" (a string of decimal digits) as
// milliseconds; nothing when it is missing, empty, not text or unreadable.
std::optional<std::int64_t> parseRecordedAtEpochMs(const QJsonObject& step);
// The step's time as local "YYYY-MM-DD HH:MM:SS.mmm"; "unknown time" when it
// cannot be read.
QString formatRecordedAt(const QJsonObject& step);
// "Artist - Title" of a queue or history entry's song, the title alone with
// an empty artist; a missing title reads "Untitled", and so does an entry
// without a song or with a member of the wrong type.
QString songDisplayText(const QJsonObject& entry);
// The path of the entry's song; empty when there is none.
QString recordedSongPath(const QJsonObject& entry);

// The named string member; `fallback` when it is absent. Throws JsonTypeError
// for a member of another type.
QString jsonGetStringOr(const QJsonObject& object, const QString& name, const QString& fallback);

}  // namespace jexo::desktop
