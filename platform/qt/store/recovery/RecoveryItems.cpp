#include "platform/qt/store/recovery/RecoveryItems.h"

#include <limits>
#include <system_error>

#include "core/base/Text.h"
#include "platform/qt/store/PlatformJson.h"

namespace JexoWindows {
namespace {

using jexo::core::Song;
namespace key = recoverykey;

// What one text member holds: nothing, a text within its cap, or anything
// else.
enum class TextMember { Absent, Fits, Broken };

TextMember readTextMember(const QJsonObject& item, std::string_view name, std::size_t maxBytes,
                          bool allowEmpty, std::string& out) {
    const QJsonValue value = item.value(jsonMemberName(name));
    if (value.isUndefined()) return TextMember::Absent;
    if (!value.isString()) return TextMember::Broken;
    out = toUtf8Text(value.toString());
    return textFitsLimit(out, maxBytes, allowEmpty) ? TextMember::Fits : TextMember::Broken;
}

}  // namespace

std::optional<std::int32_t> readIntegralNumberMember(const QJsonObject& object,
                                                     std::string_view name) {
    const QJsonValue value = object.value(jsonMemberName(name));
    if (value.isUndefined()) return std::nullopt;
    if (!value.isDouble()) throw JsonTypeError(QString(jsonMemberName(name)));
    if (!isInt32Number(value.toDouble())) return std::nullopt;
    return static_cast<std::int32_t>(value.toDouble());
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

std::optional<RecoveryItem> parseRecoveryQueueItem(const QJsonObject& item, std::int32_t version,
                                                   bool requireStamp) {
    RecoveryItem read;
    const std::optional<std::int32_t> singerId = readIntegralNumberMember(item, key::kSingerId);
    if (!singerId || static_cast<std::uint32_t>(*singerId) > kRecoveryMaxSingerId) {
        return std::nullopt;
    }
    read.singerId = *singerId;

    constexpr TextMember kAbsent = TextMember::Absent;
    constexpr TextMember kBroken = TextMember::Broken;
    if (readTextMember(item, key::kSongPath, kRecoveryPathMaxBytes, false, read.songPath) !=
            TextMember::Fits ||
        !isAbsolutePath(read.songPath)) {
        return std::nullopt;
    }
    const TextMember relative =
        readTextMember(item, key::kRelativePath, kRecoveryPathMaxBytes, false, read.relativePath);
    if (relative != kAbsent &&
        (version < 3 || relative == kBroken || !isSafeRelativePath(read.relativePath))) {
        return std::nullopt;
    }

    std::string singer;
    const TextMember singerText =
        readTextMember(item, key::kSinger, kRecoveryHistorySingerMaxBytes, true, singer);
    const TextMember title =
        readTextMember(item, key::kTitle, kRecoveryTitleMaxBytes, true, read.title);
    const TextMember artist =
        readTextMember(item, key::kArtist, kRecoveryTitleMaxBytes, true, read.artist);
    const TextMember format =
        readTextMember(item, key::kFormat, kRecoveryFormatMaxBytes, true, read.format);
    const TextMember cdgPath =
        readTextMember(item, key::kCdgPath, kRecoveryPathMaxBytes, true, read.cdgPath);
    if (singerText == kBroken || title == kBroken || artist == kBroken || format == kBroken ||
        cdgPath == kBroken) {
        return std::nullopt;
    }
    if (singerText != kAbsent) read.singer = std::move(singer);
    if (version < 4) return read;

    if (title == kAbsent || artist == kAbsent || format == kAbsent) return std::nullopt;
    if (requireStamp && (readTextMember(item, key::kMediaSize, kRecoveryStampMaxBytes, false,
                                        read.mediaSize) != TextMember::Fits ||
                         readTextMember(item, key::kMediaModified, kRecoveryStampMaxBytes, false,
                                        read.mediaModified) != TextMember::Fits)) {
        return std::nullopt;
    }
    return read;
}

bool matchesRecoveredSong(const RecoveryItem& item, std::int32_t version, const Song& song,
                          const std::optional<MediaStamp>& stamp) {
    if (version < 4) return true;
    if (!stamp || item.mediaSize.empty() || item.mediaModified.empty()) return false;
    return item.title == song.title && item.artist == song.artist && item.format == song.format &&
           item.mediaSize == mediaStampSizeText(*stamp) &&
           item.mediaModified == mediaStampModifiedText(*stamp);
}

std::string resolveRecoveredSongPath(const RecoveryItem& item, std::int32_t version,
                                     const std::string& recorded, const std::string& library,
                                     bool rebasing) {
    return RecoveredSongPaths(version, recorded, library, rebasing).resolve(item);
}

RecoveredSongPaths::RecoveredSongPaths(std::int32_t version, std::string recorded,
                                       std::string library, bool rebasing)
    : version_(version),
      recorded_(std::move(recorded)),
      library_(std::move(library)),
      rebasing_(rebasing),
      recordedRoot_(recorded_),
      libraryRoot_(library_) {}

std::string RecoveredSongPaths::resolve(const RecoveryItem& item) {
    std::string relative;
    if (version_ >= 3) {
        relative = item.relativePath;
        if (!relative.empty() && !isSafeRelativePath(relative)) return {};
    } else if (rebasing_) {
        if (recorded_.empty()) return {};
        relative = recordedRoot_.relativePathOf(item.songPath);
    } else {
        return item.songPath;
    }

    if (!relative.empty() && !library_.empty()) {
        // A library folder that is not absolute has no canonical form here
        // and takes no song.
        return libraryRoot_.canonicalPathInside(library_ + "/" + relative);
    }
    return rebasing_ ? std::string() : item.songPath;
}

}  // namespace JexoWindows
