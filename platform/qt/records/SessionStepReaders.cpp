#include "platform/qt/records/SessionStepReaders.h"

#include <QJsonValue>
#include <exception>

#include "core/records/SessionRecord.h"
#include "platform/qt/store/PlatformJson.h"

namespace jexo::desktop {

QString jsonGetStringOr(const QJsonObject& object, const QString& name, const QString& fallback) {
    const QJsonValue value = object.value(name);
    if (value.isUndefined()) return fallback;
    if (!value.isString()) throw JsonTypeError(name);
    return value.toString();
}

QString sessionStepLabel(const QJsonObject& step) {
    return jsonTryGetString(step, QStringLiteral("action"))
        .value_or(QStringLiteral("recorded state"));
}

std::optional<std::int64_t> parseRecordedAtEpochMs(const QJsonObject& step) {
    const std::optional<QString> text = jsonTryGetString(step, QStringLiteral("recordedAtEpochMs"));
    if (!text || text->isEmpty()) return std::nullopt;
    return jexo::core::parseEpochMsText(toUtf8Text(*text));
}

QString formatRecordedAt(const QJsonObject& step) {
    const std::optional<QString> text = jsonTryGetString(step, QStringLiteral("recordedAtEpochMs"));
    if (!text) return QStringLiteral("unknown time");
    return fromUtf8Text(jexo::core::formatRecordedAtText(toUtf8Text(*text)));
}

QString songDisplayText(const QJsonObject& entry) {
    try {
        const std::optional<QJsonObject> song = jsonTryGetObject(entry, QStringLiteral("song"));
        if (!song) return QStringLiteral("Untitled");
        const QString title =
            jsonGetStringOr(*song, QStringLiteral("title"), QStringLiteral("Untitled"));
        const QString artist = jsonGetStringOr(*song, QStringLiteral("artist"), QString());
        return artist.isEmpty() ? title : artist + QStringLiteral(" - ") + title;
    } catch (const std::exception&) {
        return QStringLiteral("Untitled");
    }
}

QString recordedSongPath(const QJsonObject& entry) {
    const std::optional<QJsonObject> song = jsonTryGetObject(entry, QStringLiteral("song"));
    if (!song) return {};
    return jsonTryGetString(*song, QStringLiteral("path")).value_or(QString());
}

}  // namespace jexo::desktop
