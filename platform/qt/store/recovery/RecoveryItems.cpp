#include "platform/qt/store/recovery/RecoveryItems.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include "core/base/FileSystem.h"
#include "core/base/Text.h"
#include "platform/qt/store/PlatformJson.h"

namespace JexoWindows {
namespace {

using jexo::core::Song;
namespace key = recoverykey;

// A member that, when present, must be a text within its cap.
bool optionalTextIsValid(const QJsonObject& item, std::string_view name, std::size_t maxBytes) {
    return !hasMember(item, name) || readOptionalStringMember(item, name, maxBytes, true);
}

bool requiredTextIsValid(const QJsonObject& item, std::string_view name, std::size_t maxBytes,
                         bool allowEmpty) {
    return readOptionalStringMember(item, name, maxBytes, allowEmpty).has_value();
}

std::string stringMemberOrEmpty(const QJsonObject& item, std::string_view name) {
    return toUtf8Text(item.value(jsonMemberName(name)).toString());
}

}  // namespace

std::optional<std::int32_t> readIntegralNumberMember(const QJsonObject& object,
                                                     std::string_view name) {
    const double value = jsonGetNumber(object, QString(jsonMemberName(name)),
                                       std::numeric_limits<double>::quiet_NaN());
    if (!isInt32Number(value)) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> readIntInRange(const QJsonObject& object, std::string_view name,
                                           std::int32_t min, std::int32_t max) {
    const std::optional<std::int32_t> value = readIntegralNumberMember(object, name);
    if (!value || *value < min || *value > max) return std::nullopt;
    return value;
}

std::optional<std::string> readOptionalStringMember(const QJsonObject& object,
                                                    std::string_view name, std::size_t maxBytes,
                                                    bool allowEmpty) {
    const QJsonValue value = object.value(jsonMemberName(name));
    if (!value.isString()) return std::nullopt;
    std::string text = toUtf8Text(value.toString());
    if (!textFitsLimit(text, maxBytes, allowEmpty)) return std::nullopt;
    return text;
}

bool hasMember(const QJsonObject& object, std::string_view name) {
    return object.contains(jsonMemberName(name));
}

bool hasNonSpaceCharacter(std::string_view text) {
    for (const char c : text) {
        if (!jexo::core::isAsciiWhitespace(c)) return true;
    }
    return false;
}

bool parseRecoveryQueueItem(const QJsonObject& item, std::int32_t version, bool requireStamp) {
    const std::optional<std::int32_t> singerId = readIntegralNumberMember(item, key::kSingerId);
    if (!singerId || static_cast<std::uint32_t>(*singerId) > kRecoveryMaxSingerId) return false;

    const std::optional<std::string> songPath =
        readOptionalStringMember(item, key::kSongPath, kRecoveryPathMaxBytes, false);
    if (!songPath || !isAbsolutePath(*songPath)) return false;

    if (hasMember(item, key::kRelativePath)) {
        if (version < 3) return false;
        const std::optional<std::string> relative =
            readOptionalStringMember(item, key::kRelativePath, kRecoveryPathMaxBytes, false);
        if (!relative || !jexo::core::isSafeRelativePath(*relative)) return false;
    }

    if (!optionalTextIsValid(item, key::kSinger, kRecoveryHistorySingerMaxBytes) ||
        !optionalTextIsValid(item, key::kTitle, kRecoveryTitleMaxBytes) ||
        !optionalTextIsValid(item, key::kArtist, kRecoveryTitleMaxBytes) ||
        !optionalTextIsValid(item, key::kFormat, kRecoveryFormatMaxBytes) ||
        !optionalTextIsValid(item, key::kCdgPath, kRecoveryPathMaxBytes)) {
        return false;
    }
    if (version < 4) return true;

    if (!requiredTextIsValid(item, key::kTitle, kRecoveryTitleMaxBytes, true) ||
        !requiredTextIsValid(item, key::kArtist, kRecoveryTitleMaxBytes, true) ||
        !requiredTextIsValid(item, key::kFormat, kRecoveryFormatMaxBytes, true)) {
        return false;
    }
    return !requireStamp ||
           (requiredTextIsValid(item, key::kMediaSize, kRecoveryStampMaxBytes, false) &&
            requiredTextIsValid(item, key::kMediaModified, kRecoveryStampMaxBytes, false));
}

bool matchesRecoveredSong(const QJsonObject& item, std::int32_t version, const Song& song,
                          const std::optional<MediaStamp>& stamp) {
    if (version < 4) return true;
    const auto title = readOptionalStringMember(item, key::kTitle, kRecoveryTitleMaxBytes, true);
    const auto artist = readOptionalStringMember(item, key::kArtist, kRecoveryTitleMaxBytes, true);
    const auto format = readOptionalStringMember(item, key::kFormat, kRecoveryFormatMaxBytes, true);
    const auto size =
        readOptionalStringMember(item, key::kMediaSize, kRecoveryStampMaxBytes, false);
    const auto modified =
        readOptionalStringMember(item, key::kMediaModified, kRecoveryStampMaxBytes, false);
    if (!title || !artist || !format || !size || !modified || !stamp) return false;
    return *title == song.title && *artist == song.artist && *format == song.format &&
           *size == mediaStampSizeText(*stamp) && *modified == mediaStampModifiedText(*stamp);
}

std::string resolveRecoveredSongPath(const QJsonObject& item, std::int32_t version,
                                     const std::string& recorded, const std::string& library,
                                     bool rebasing) {
    std::string songPath = stringMemberOrEmpty(item, key::kSongPath);
    std::string relative;
    if (version >= 3) {
        relative = stringMemberOrEmpty(item, key::kRelativePath);
        if (!relative.empty() && !jexo::core::isSafeRelativePath(relative)) return {};
    } else if (rebasing) {
        if (recorded.empty()) return {};
        relative = relativePathUnderRoot(recorded, songPath);
    } else {
        return songPath;
    }

    if (!relative.empty() && !library.empty()) {
        const std::filesystem::path candidate =
            weaklyCanonicalOrNormal(std::filesystem::path(library) / relative);
        return jexo::core::isPathInside(library, candidate.string()) ? candidate.string()
                                                                     : std::string();
    }
    return rebasing ? std::string() : songPath;
}

}  // namespace JexoWindows
