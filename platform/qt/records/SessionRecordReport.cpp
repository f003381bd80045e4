/*
 * Turns the held session steps into a plain-text report. writeSessionRecordReport first writes a
 * head from the summary stats, then parses each step's JSON text and appends one block per step:
 * its time and label, then the rotation, the current entry, the queue, the completed list and the
 * filler tunes. The local helpers throw JsonTypeError when a member has the wrong kind. writeStep
 * catches that error separately for the rotation, list and filler lines, so each of those ends
 * with "unavailable". A step that does not parse, has no "state", or has a "current" that is not
 * an object throws past writeStep and ends the whole report. The text is built in one QString and
 * converted to UTF-8 once, at the end.
 */
#include "platform/qt/records/SessionRecordReport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <exception>

#include "core/json/JsonWriter.h"
#include "platform/qt/records/SessionStepReaders.h"
#include "platform/qt/store/PlatformJson.h"

namespace jexo::desktop {

namespace {

using jexo::core::formatDurationText;

// Used for the total duration and for all three action-gap figures, so they share one readable
// format.
QString duration(std::int64_t milliseconds) {
    return QString::fromStdString(formatDurationText(milliseconds));
}

// A missing member reads as an undefined QJsonValue, so absent and non-array members both throw,
// named by the member.
QJsonArray arrayMember(const QJsonObject& object, const QString& name) {
    const QJsonValue value = object.value(name);
    if (!value.isArray()) throw JsonTypeError(name);
    return value.toArray();
}

// The name "element" is generic because every catch in this file ignores the error's text.
QJsonObject objectOf(const QJsonValue& value) {
    if (!value.isObject()) throw JsonTypeError(QStringLiteral("element"));
    return value.toObject();
}

// An entry without singer text shows as "Singer".
QString singerOf(const QJsonObject& entry) {
    return jsonGetStringOr(entry, QStringLiteral("singer"), QStringLiteral("Singer"));
}

void writeHead(QString& out, std::string_view mediaFolder,
               const jexo::core::SessionRecordStats& stats) {
    std::string average;
    // The average is formatted by core's JSON number writer rather than QString::number, so it
    // prints as the record's JSON prints it.
    jexo::core::writeJsonGeneral6(average, stats.averageCompletedSongsPerSinger);
    out += QStringLiteral("Jexo Session Playback Record\n");
    out += QStringLiteral("Media folder: ") + fromUtf8Text(mediaFolder) + u'\n';
    out += QStringLiteral("Entries: ") + QString::number(stats.entryCount) + u'\n';
    out += QStringLiteral("\nSummary\n");
    // The total appears twice: as readable text, then as the raw millisecond count in parentheses.
    out += QStringLiteral("  Total session duration: ") + duration(stats.totalDurationMs) +
           QStringLiteral(" (") + QString::number(stats.totalDurationMs) + QStringLiteral(" ms)\n");
    out += QStringLiteral("  Singers: ") + QString::number(stats.singerCount) + u'\n';
    // All five song counts share one line, e.g. "Songs: 12 total references, 9 unique, 7
    // completed, 4 queued, 1 current".
    out += QStringLiteral("  Songs: ") + QString::number(stats.totalSongReferences) +
           QStringLiteral(" total references, ") + QString::number(stats.uniqueSongCount) +
           QStringLiteral(" unique, ") + QString::number(stats.completedSongCount) +
           QStringLiteral(" completed, ") + QString::number(stats.queuedSongCount) +
           QStringLiteral(" queued, ") + QString::number(stats.currentSongCount) +
           QStringLiteral(" current\n");
    out += QStringLiteral("  Completed songs per singer: avg ") + QString::fromStdString(average) +
           QStringLiteral(", min ") + QString::number(stats.minCompletedSongsPerSinger) +
           QStringLiteral(", max ") + QString::number(stats.maxCompletedSongsPerSinger) + u'\n';
    out += QStringLiteral("  Time between recorded actions: avg ") +
           duration(stats.averageActionGapMs) + QStringLiteral(", min ") +
           duration(stats.minActionGapMs) + QStringLiteral(", max ") +
           duration(stats.maxActionGapMs) + QStringLiteral("\n\n");
}

// " singer - song;" for each entry of the list.
void writeEntries(QString& out, const QJsonArray& entries) {
    // Each entry gets a leading space and a trailing semicolon, so two entries give " Ann - Song
    // A; Bob - Song B;". A non-object entry throws out of the loop, leaving the entries already
    // written in place.
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = objectOf(value);
        out += u' ' + singerOf(entry) + QStringLiteral(" - ") + songDisplayText(entry) + u';';
    }
}

// Writes one step's block; throws for a failure that ends the report.
void writeStep(QString& out, const std::string& text) {
    // Neither throw here is caught inside writeStep, so an unparsable step or one without a state
    // ends the whole report, not just this block.
    const std::optional<QJsonObject> step = parseJsonObjectDocument(text);
    if (!step) throw JsonTypeError(QStringLiteral("step"));
    const std::optional<QJsonObject> state = jsonTryGetObject(*step, QStringLiteral("state"));
    if (!state) throw JsonTypeError(QStringLiteral("state"));

    // Block heading, e.g. "[<recorded time>] <action label>".
    out += u'[' + formatRecordedAt(*step) + QStringLiteral("] ") + sessionStepLabel(*step) + u'\n';

    out += QStringLiteral("  Rotation:");
    // The try wraps the whole loop, so a bad element appends " unavailable" after the singers
    // already written, e.g. "  Rotation: 1. Ann; unavailable".
    try {
        // Numbering starts at 1 and counts only the singers written; the state appears in
        // parentheses only when it is non-empty text.
        int number = 0;
        for (const QJsonValue& value : arrayMember(*state, QStringLiteral("singers"))) {
            const QJsonObject singer = objectOf(value);
            out += u' ' + QString::number(++number) + QStringLiteral(". ") +
                   jsonGetStringOr(singer, QStringLiteral("name"), QStringLiteral("Singer"));
            const QString singerState = jsonGetStringOr(singer, QStringLiteral("state"), {});
            if (!singerState.isEmpty()) out += QStringLiteral(" (") + singerState + u')';
            out += u';';
        }
    } catch (const JsonTypeError&) {
        out += QStringLiteral(" unavailable");
    }
    out += u'\n';

    out += QStringLiteral("  Current: ");
    // This part has no try: a "current" member that is present but not an object throws out of
    // writeStep, while an absent one prints "none".
    if (state->contains(QStringLiteral("current"))) {
        const QJsonObject current = objectOf(state->value(QStringLiteral("current")));
        out += singerOf(current) + QStringLiteral(" - ") + songDisplayText(current);
    } else {
        out += QStringLiteral("none");
    }
    out += u'\n';

    // Captures out and state by reference; on failure the caption, count and entries written so
    // far stay, and the unavailable note follows them.
    const auto listLine = [&out, &state](const QString& caption, const QString& member) {
        try {
            const QJsonArray entries = arrayMember(*state, member);
            out += QStringLiteral("  ") + caption + QStringLiteral(" (") +
                   QString::number(entries.size()) + QStringLiteral("):");
            writeEntries(out, entries);
            out += u'\n';
        } catch (const JsonTypeError&) {
            out += QStringLiteral("  ") + caption + QStringLiteral(": unavailable\n");
        }
    };
    listLine(QStringLiteral("Queue"), QStringLiteral("queue"));
    // The JSON member "history" is shown under the caption "Completed".
    listLine(QStringLiteral("Completed"), QStringLiteral("history"));

    try {
        // A missing "fillerTunes" reads as undefined, so objectOf throws and the line says
        // unavailable. A missing "tracks" member counts as zero tracks instead.
        const QJsonObject filler = objectOf(state->value(QStringLiteral("fillerTunes")));
        const QJsonArray tracks = filler.contains(QStringLiteral("tracks"))
                                      ? arrayMember(filler, QStringLiteral("tracks"))
                                      : QJsonArray();
        out += QStringLiteral("  Filler Tunes: ") +
               jsonGetStringOr(filler, QStringLiteral("playlistName"), QStringLiteral("Default")) +
               QStringLiteral(", mode ") +
               jsonGetStringOr(filler, QStringLiteral("mode"), QStringLiteral("manual")) +
               QStringLiteral(", tracks ") + QString::number(tracks.size());
        if (!tracks.isEmpty()) {
            out += QStringLiteral(" [");
            for (qsizetype i = 0; i < tracks.size(); ++i) {
                // Any non-string track fails the whole filler line, but only after the head of the
                // line and any earlier tracks have been appended.
                if (!tracks[i].isString()) throw JsonTypeError(QStringLiteral("tracks"));
                if (i > 0) out += QStringLiteral("; ");
                // Each track text goes through core's fileNameOrText, converting to UTF-8 and
                // back, with tracks separated by "; ".
                out += fromUtf8Text(jexo::core::fileNameOrText(toUtf8Text(tracks[i].toString())));
            }
            out += u']';
        }
        out += u'\n';
    } catch (const JsonTypeError&) {
        out += QStringLiteral("  Filler Tunes: unavailable\n");
    }
    // A blank line closes each step block, so blocks stay apart.
    out += u'\n';
}

}  // namespace

// Null step pointers are skipped. Any std::exception from the head or the steps yields nullopt, so
// the caller never receives a partial report.
std::optional<std::string> writeSessionRecordReport(
    std::string_view mediaFolder, const jexo::core::SessionRecordStats& stats,
    std::span<const std::shared_ptr<const std::string>> steps) {
    try {
        QString out;
        writeHead(out, mediaFolder, stats);
        for (const auto& step : steps) {
            if (step) writeStep(out, *step);
        }
        return toUtf8Text(out);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace jexo::desktop
