#include "platform/qt/store/LocalSettings.h"

#include <QJsonObject>
#include <array>
#include <charconv>
#include <filesystem>
#include <type_traits>

#include "core/base/Records.h"
#include "platform/qt/store/PlatformJson.h"
#include "platform/qt/store/WaitingValues.h"
#include "platform/qt/system/OrderedWriter.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/system/VerifiedFile.h"

namespace jexo::desktop {
namespace {

// Type names in the order of LocalSettingValue's alternatives.
constexpr std::array<const char16_t*, 7> kTypeNames = {
    u"String", u"Boolean", u"Int32", u"UInt32", u"Int64", u"UInt64", u"Double",
};

template <typename Number>
QString numberText(Number value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

// The whole text as a number of the given type; nothing when it is not one.
template <typename Number>
std::optional<Number> parseNumber(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    Number value{};
    const char* end = bytes.constData() + bytes.size();
    const auto result = std::from_chars(bytes.constData(), end, value);
    if (result.ec != std::errc() || result.ptr != end || text.size() != bytes.size()) {
        return std::nullopt;
    }
    return value;
}

template <std::size_t Index>
std::optional<LocalSettingValue> parseNumberAs(const QJsonValue& value) {
    using Number = std::variant_alternative_t<Index, LocalSettingValue>;
    if (!value.isString()) return std::nullopt;
    const std::optional<Number> number = parseNumber<Number>(value.toString());
    if (!number) return std::nullopt;
    return LocalSettingValue(std::in_place_index<Index>, *number);
}

std::optional<LocalSettingValue> valueFromJson(const QJsonObject& entry) {
    const std::optional<QString> type = jsonTryGetString(entry, QStringLiteral("type"));
    if (!type) return std::nullopt;
    const QJsonValue value = entry.value(QStringLiteral("value"));
    if (*type == kTypeNames[0]) {
        if (!value.isString()) return std::nullopt;
        return LocalSettingValue(value.toString());
    }
    if (*type == kTypeNames[1]) {
        if (!value.isBool()) return std::nullopt;
        return LocalSettingValue(value.toBool());
    }
    if (*type == kTypeNames[2]) return parseNumberAs<2>(value);
    if (*type == kTypeNames[3]) return parseNumberAs<3>(value);
    if (*type == kTypeNames[4]) return parseNumberAs<4>(value);
    if (*type == kTypeNames[5]) return parseNumberAs<5>(value);
    if (*type == kTypeNames[6]) return parseNumberAs<6>(value);
    return std::nullopt;
}

QJsonObject valueToJson(const LocalSettingValue& value) {
    QJsonObject entry;
    entry.insert(QStringLiteral("type"), QString::fromUtf16(kTypeNames[value.index()]));
    std::visit(
        [&entry](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, QString> || std::is_same_v<Held, bool>) {
                entry.insert(QStringLiteral("value"), held);
            } else {
                entry.insert(QStringLiteral("value"), numberText(held));
            }
        },
        value);
    return entry;
}

// The "values" member of a store file; nothing when the bytes are not a
// version 1 store.
std::optional<QJsonObject> parseStore(const std::string& bytes) {
    const std::optional<QJsonObject> root = parseVersionOneDocument(bytes);
    if (!root) return std::nullopt;
    return root->value(QStringLiteral("values")).toObject();
}

WaitingValues<LocalSettingValue>& handed() {
    static auto* const values = new WaitingValues<LocalSettingValue>();
    return *values;
}

}  // namespace

// The values waiting are taken before the file is read: a value written and
// let go meanwhile is then in the file, one still waiting in this copy.
LocalSettings::LocalSettings()
    : LocalSettings(localSettingsPath(), handed().values(localSettingsPath())) {
    shared_ = true;
}

LocalSettings::LocalSettings(std::string path) : LocalSettings(std::move(path), {}) {}

LocalSettings::LocalSettings(std::string path,
                             const std::map<QString, LocalSettingValue>& handedOver)
    : path_(std::move(path)) {
    if (path_.empty()) return;
    if (classifyPathKind(path_) == PathKind::Missing) {
        writable_ = true;
    } else {
        const std::optional<std::string> bytes =
            readWholeFileCapped(path_, kLocalSettingsFileMaxBytes);
        std::optional<QJsonObject> stored =
            bytes ? parseStore(*bytes) : std::optional<QJsonObject>();
        if (!stored) return;
        for (auto it = stored->begin(); it != stored->end(); ++it) {
            if (std::optional<LocalSettingValue> value = valueFromJson(it.value().toObject())) {
                values_.emplace(it.key(), std::move(*value));
            }
        }
        stored_ = std::move(*stored);
        writable_ = true;
    }
    for (const auto& [key, value] : handedOver) {
        values_.insert_or_assign(key, value);
        stored_.insert(key, valueToJson(value));
    }
}

bool LocalSettings::contains(const QString& key) const { return values_.contains(key); }

std::optional<LocalSettingValue> LocalSettings::lookup(const QString& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool LocalSettings::insert(const QString& key, const LocalSettingValue& value) {
    return insert(std::map<QString, LocalSettingValue>{{key, value}});
}

bool LocalSettings::insert(const std::map<QString, LocalSettingValue>& values) {
    if (!writable_) return false;
    // What was read holds the values still waiting; once they are written
    // this rewrite cannot cross theirs.
    if (shared_ && !handed().empty()) fileWriter().drain();
    std::map<QString, LocalSettingValue> updated = values_;
    // Every other entry is written back as it was read, also those that are
    // no value here: another version of the program may understand them.
    QJsonObject stored = stored_;
    for (const auto& [key, value] : values) {
        updated.insert_or_assign(key, value);
        stored.insert(key, valueToJson(value));
    }
    QJsonObject root;
    root.insert(QStringLiteral("version"), 1);
    root.insert(QStringLiteral("values"), stored);
    const QByteArray text = compactJsonText(root);
    if (static_cast<std::uint64_t>(text.size()) > kLocalSettingsFileMaxBytes) return false;

    if (!createRealFolder(std::filesystem::path(path_).parent_path().string())) return false;
    if (!writeFileReplaceVerified(path_, std::string_view(text.constData(), text.size()))) {
        return false;
    }
    values_ = std::move(updated);
    stored_ = std::move(stored);
    return true;
}

void storeLocalSettingsInBackground(const std::map<QString, LocalSettingValue>& values,
                                    UiDispatcher* dispatcher, std::function<void(bool)> stored) {
    WriteJob job;
    job.path = localSettingsPath();
    handed().hand(job.path, values);
    job.write = [path = job.path] {
        // Everything handed over by now: this job may stand for later ones.
        const std::uint64_t upTo = handed().newest();
        const bool written = LocalSettings(path).insert(handed().values(path));
        handed().release(path, upTo);
        return written ? FileResult::success() : FileResult::failed(FileFailure::Write, path);
    };
    if (stored) {
        job.dispatcher = dispatcher;
        job.done = [stored = std::move(stored)](const FileResult& result) {
            stored(static_cast<bool>(result));
        };
    }
    fileWriter().submit(std::move(job));
}

bool tryReadLocalSettingString(const QString& key, QString& out) {
    return tryReadLocalSettingString(LocalSettings(), key, out);
}

bool tryReadLocalSettingBool(const QString& key, bool& out) {
    return tryReadLocalSettingBool(LocalSettings(), key, out);
}

bool tryReadLocalSettingNumber(const QString& key, std::int32_t& out) {
    return tryReadLocalSettingNumber(LocalSettings(), key, out);
}

bool tryReadLocalSettingString(const LocalSettings& store, const QString& key, QString& out) {
    const std::optional<LocalSettingValue> value = store.lookup(key);
    if (!value || !std::holds_alternative<QString>(*value)) return false;
    out = std::get<QString>(*value);
    return true;
}

bool tryReadLocalSettingBool(const LocalSettings& store, const QString& key, bool& out) {
    const std::optional<LocalSettingValue> value = store.lookup(key);
    if (!value || !std::holds_alternative<bool>(*value)) return false;
    out = std::get<bool>(*value);
    return true;
}

bool tryReadLocalSettingNumber(const LocalSettings& store, const QString& key, std::int32_t& out) {
    const std::optional<LocalSettingValue> value = store.lookup(key);
    if (!value) return false;
    if (const auto* number = std::get_if<std::int32_t>(&*value)) {
        out = *number;
        return true;
    }
    std::uint64_t unsignedNumber = 0;
    if (const auto* number = std::get_if<std::uint32_t>(&*value)) {
        unsignedNumber = *number;
    } else if (const auto* number64 = std::get_if<std::uint64_t>(&*value)) {
        unsignedNumber = *number64;
    } else {
        return false;
    }
    if (unsignedNumber > static_cast<std::uint64_t>(jexo::core::kInt32Max)) return false;
    out = static_cast<std::int32_t>(unsignedNumber);
    return true;
}

}  // namespace jexo::desktop
