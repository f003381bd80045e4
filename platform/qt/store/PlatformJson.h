#pragma once

// The small functions between the platform's JSON classes (QJsonObject,
// QJsonArray, QJsonValue, in UTF-16) and the core's UTF-8 texts: typed member
// reads, value-to-text conversion and operation parameters. None keeps state.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace jexo::desktop {

// Raised where a typed read meets a member of another JSON type.
class JsonTypeError : public std::runtime_error {
  public:
    explicit JsonTypeError(const QString& name);
};

// True for a finite whole number from -2147483648 to 2147483647.
bool isInt32Number(double value);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8Text(const QString& text);
// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD, and a leading U+FEFF
// is kept.
QString fromUtf8Text(std::string_view text);

// A member name given as ASCII text, for member lookups.
QLatin1String jsonMemberName(std::string_view name);

// The member's number; `defaultValue` when the member is absent. Throws
// JsonTypeError when the member holds anything but a number.
double jsonGetNumber(const QJsonObject& object, const QString& name, double defaultValue);

// The member as a signed 32-bit integer: 0 when absent, not a number, not
// integral or out of range. Never throws.
std::int32_t jsonGetInt32(const QJsonObject& object, const QString& name);

// Typed reads that answer nothing for a missing member or one of another type.
std::optional<QString> jsonTryGetString(const QJsonObject& object, const QString& name);
std::optional<bool> jsonTryGetBool(const QJsonObject& object, const QString& name);
std::optional<double> jsonTryGetNumber(const QJsonObject& object, const QString& name);
std::optional<QJsonObject> jsonTryGetObject(const QJsonObject& object, const QString& name);

// The root object of the UTF-8 text `bytes` when it parses as one JSON object;
// nothing otherwise. A malformed UTF-8 sequence reads as U+FFFD, not as an
// error.
std::optional<QJsonObject> parseJsonObjectDocument(std::string_view bytes);

// The object as compact JSON text in UTF-8, every U+FEFF written as \ufeff:
// Qt's parser would take a raw one at the start of a string for a byte-order
// mark and drop it, so a text would not read back as it was written.
QByteArray compactJsonText(const QJsonObject& root);

// parseJsonObjectDocument, when the object's member "version" is the number 1.
std::optional<QJsonObject> parseVersionOneDocument(std::string_view bytes);

// A value as parameter text: "true"/"false"; an integral number in the signed
// 32-bit range in decimal; any other number as "%f" in the C locale (0.5 gives
// "0.500000"), whatever the process locale; a string in UTF-8; empty for
// null, arrays and objects.
std::string jsonValueToText(const QJsonValue& value);

// The parameter map of an operation request, built from `object`'s scalar
// members (arrays and objects are skipped), each value by jsonValueToText.
// When `isRequestObject` is true the route's own members "operation", "name"
// and "parameters" are skipped as well; a nested parameters object gives every
// scalar member, those names included.
std::unordered_map<std::string, std::string> readOperationParameters(const QJsonObject& object,
                                                                     bool isRequestObject);

}  // namespace jexo::desktop
