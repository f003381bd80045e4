#include "platform/qt/store/PlatformJson.h"

#include <QJsonDocument>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "core/base/FileSystem.h"
#include "core/base/Records.h"

namespace jexo::desktop {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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

std::string toUtf8Text(const QString& text) {
    // Encoded here rather than by Qt, which writes '?' for an unpaired
    // surrogate where the stores promise U+FFFD, and straight into the result.
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const auto size = static_cast<std::size_t>(text.size());
    for (std::size_t i = 0; i < size; ++i) {
        char32_t code = units[i];
        if (code < 0x80) {
            out += static_cast<char>(code);
            continue;
        }
        if (code >= 0xD800 && code <= 0xDFFF) {
            const bool paired =
                code <= 0xDBFF && i + 1 < size && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
            code = paired ? 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00) : 0xFFFD;
        }
        if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

QString fromUtf8Text(std::string_view text) {
    // QString::fromUtf8 takes a leading U+FEFF for a byte-order mark and drops
    // it; a text that begins with one must keep it.
    if (!text.starts_with(kByteOrderMark)) {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                       QStringConverter::Flag::Stateless);
    return decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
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
    // A malformed sequence must read as U+FFFD, which the round trip through
    // UTF-16 gives; valid text is parsed where it lies, without a copy.
    const QByteArray text =
        jexo::core::isValidUtf8(bytes)
            ? QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()))
            : fromUtf8Text(bytes).toUtf8();
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

QByteArray compactJsonText(const QJsonObject& root) {
    QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // Outside strings Qt writes only ASCII, so every U+FEFF stands in a string.
    if (text.contains(QByteArrayView(kByteOrderMark.data(), kByteOrderMark.size()))) {
        text.replace(QByteArrayView(kByteOrderMark.data(), kByteOrderMark.size()),
                     QByteArrayView("\\ufeff"));
    }
    return text;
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

}  // namespace jexo::desktop
