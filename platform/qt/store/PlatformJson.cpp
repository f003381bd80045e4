#include "platform/qt/store/PlatformJson.h"

#include <QJsonDocument>
#include <array>
#include <charconv>
#include <cmath>

#include "core/base/Records.h"

namespace JexoWindows {
namespace {

bool isWideWhitespace(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::optional<QJsonValue> memberOfType(const QJsonObject& object, const QString& name,
                                       QJsonValue::Type type) {
    QJsonValue value = object.value(name);
    if (value.type() != type) return std::nullopt;
    return value;
}

}  // namespace

bool isInt32Number(double value) {
    return std::isfinite(value) && std::floor(value) == value &&
           value >= static_cast<double>(jexo::core::kInt32Min) &&
           value <= static_cast<double>(jexo::core::kInt32Max);
}

JsonTypeError::JsonTypeError(const QString& name)
    : std::runtime_error("JSON member has another type: " + name.toStdString()) {}

std::optional<qsizetype> findFirstNonWhitespace(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isWideWhitespace(text[i])) return i;
    }
    return std::nullopt;
}

std::optional<qsizetype> findLastNonWhitespace(const QString& text) {
    for (qsizetype i = text.size(); i > 0; --i) {
        if (!isWideWhitespace(text[i - 1])) return i - 1;
    }
    return std::nullopt;
}

QString trimWideWhitespace(const QString& text) {
    const std::optional<qsizetype> first = findFirstNonWhitespace(text);
    if (!first) return {};
    return text.mid(*first, *findLastNonWhitespace(text) - *first + 1);
}

std::string toUtf8Text(const QString& text) {
    // Qt writes '?' for an unpaired surrogate; the stores promise U+FFFD.
    QString sound;
    sound.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            sound.append(c);
            sound.append(text[++i]);
        } else if (c.isSurrogate()) {
            sound.append(QChar::ReplacementCharacter);
        } else {
            sound.append(c);
        }
    }
    const QByteArray bytes = sound.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString fromUtf8Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLatin1String jsonMemberName(std::string_view name) {
    return QLatin1String(name.data(), static_cast<qsizetype>(name.size()));
}

double jsonGetNumber(const QJsonObject& object, const QString& name, double defaultValue) {
    const QJsonValue value = object.value(name);
    if (value.isUndefined()) return defaultValue;
    if (!value.isDouble()) throw JsonTypeError(name);
    return value.toDouble();
}

std::int32_t jsonGetInt32(const QJsonObject& object, const QString& name) {
    const QJsonValue value = object.value(name);
    if (!value.isDouble() || !isInt32Number(value.toDouble())) return 0;
    return static_cast<std::int32_t>(value.toDouble());
}

std::optional<QString> jsonTryGetString(const QJsonObject& object, const QString& name) {
    const std::optional<QJsonValue> value = memberOfType(object, name, QJsonValue::String);
    return value ? std::optional(value->toString()) : std::nullopt;
}

std::optional<bool> jsonTryGetBool(const QJsonObject& object, const QString& name) {
    const std::optional<QJsonValue> value = memberOfType(object, name, QJsonValue::Bool);
    return value ? std::optional(value->toBool()) : std::nullopt;
}

std::optional<double> jsonTryGetNumber(const QJsonObject& object, const QString& name) {
    const std::optional<QJsonValue> value = memberOfType(object, name, QJsonValue::Double);
    return value ? std::optional(value->toDouble()) : std::nullopt;
}

std::optional<QJsonObject> jsonTryGetObject(const QJsonObject& object, const QString& name) {
    const std::optional<QJsonValue> value = memberOfType(object, name, QJsonValue::Object);
    return value ? std::optional(value->toObject()) : std::nullopt;
}

std::optional<QJsonObject> parseJsonObjectDocument(std::string_view bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(fromUtf8Text(bytes).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

std::optional<QJsonObject> parseVersionOneDocument(std::string_view bytes) {
    std::optional<QJsonObject> root = parseJsonObjectDocument(bytes);
    if (!root) return std::nullopt;
    const std::optional<double> version = jsonTryGetNumber(*root, QStringLiteral("version"));
    if (!version || *version != 1.0) return std::nullopt;
    return root;
}

std::string jsonValueToText(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Bool:
            return value.toBool() ? "true" : "false";
        case QJsonValue::Double: {
            const double number = value.toDouble();
            if (isInt32Number(number)) return std::to_string(static_cast<std::int32_t>(number));
            // to_chars prints like "%f" in the C locale, whatever locale the
            // process runs in; 320 characters hold the longest double.
            std::array<char, 400> buffer{};
            const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number,
                                              std::chars_format::fixed, 6);
            return std::string(buffer.data(), result.ptr);
        }
        case QJsonValue::String:
            return toUtf8Text(value.toString());
        default:
            return {};
    }
}

std::unordered_map<std::string, std::string> readOperationParameters(const QJsonObject& object,
                                                                     bool isRequestObject) {
    std::unordered_map<std::string, std::string> parameters;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString name = it.key();
        if (isRequestObject && (name == u"operation" || name == u"name" || name == u"parameters")) {
            continue;
        }
        const QJsonValue value = it.value();
        if (value.isObject() || value.isArray()) continue;
        parameters.try_emplace(toUtf8Text(name), jsonValueToText(value));
    }
    return parameters;
}

QString escapeJsonText(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'\t':
                out += u"\\t";
                break;
            case u'\n':
                out += u"\\n";
                break;
            case u'\r':
                out += u"\\r";
                break;
            case u'"':
                out += u"\\\"";
                break;
            case u'\\':
                out += u"\\\\";
                break;
            default:
                out += c.unicode() < 0x20 ? QChar(u' ') : c;
        }
    }
    return out;
}

QJsonObject songToJson(const jexo::core::Song& song) {
    QJsonObject object;
    object.insert(u"id", static_cast<std::int32_t>(song.id));
    object.insert(u"path", fromUtf8Text(song.path));
    object.insert(u"title", fromUtf8Text(song.title));
    object.insert(u"artist", fromUtf8Text(song.artist));
    object.insert(u"format", fromUtf8Text(song.format));
    object.insert(u"cdgPath", fromUtf8Text(song.cdgPath));
    return object;
}

QJsonObject queueEntryToJson(const jexo::core::QueueEntry& entry) {
    QJsonObject object;
    object.insert(u"id", static_cast<std::int32_t>(entry.id));
    object.insert(u"singerId", static_cast<std::int32_t>(entry.singerId));
    object.insert(u"singer", fromUtf8Text(entry.singer));
    object.insert(u"song", songToJson(entry.song));
    return object;
}

QJsonArray stringListToJsonArray(const QStringList& texts) {
    QJsonArray array;
    for (const QString& text : texts) array.append(text);
    return array;
}

}  // namespace JexoWindows
