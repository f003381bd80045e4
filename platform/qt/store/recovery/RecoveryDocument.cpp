#include "platform/qt/store/recovery/RecoveryDocument.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/event/IdHashMap.h"
#include "platform/qt/store/JsonCursor.h"
#include "platform/qt/store/PlatformJson.h"
#include "platform/qt/store/SettingsFile.h"
#include "platform/qt/store/recovery/RecoveryFormat.h"
#include "platform/qt/store/recovery/RecoveryItems.h"
#include "platform/qt/system/VerifiedFile.h"

namespace jexo::desktop {
namespace {

using jexo::core::PlaybackStatus;
// The ids of the file's singers (all from 1 up).
using SingerIds = jexo::core::IdHashMap<bool>;
namespace key = recoverykey;

constexpr std::int32_t kMaxSingerId = static_cast<std::int32_t>(kRecoveryMaxSingerId);

// "stopped", "paused" or "playing" with room to spare.
constexpr std::size_t kPlaybackStatusMaxBytes = 16;

// The members of the root that the format names.
enum RootName {
    kVersionMember,
    kMediaFolderMember,
    kMusicVolumeMember,
    kPlaybackPositionMember,
    kPlaybackStatusMember,
    kSingersMember,
    kSingerStatesMember,
    kQueueMember,
    kCurrentMember,
    kHistoryMember,
    kRootNameCount
};

constexpr std::array<std::string_view, kRootNameCount> kRootNames = {
    key::kVersion,        key::kMediaFolder, key::kMusicVolume,  key::kPlaybackPositionMs,
    key::kPlaybackStatus, key::kSingers,     key::kSingerStates, key::kQueue,
    key::kCurrent,        key::kHistory};

// A checked text: where each named member of the root starts. Of several
// members of one name the last counts, as with the platform parser.
class RootMembers {
  public:
    explicit RootMembers(std::string_view text) : text_(text) {}

    // Walks the whole text; false when it is not one JSON object. Every
    // value is checked on the way except the last array of each name, which
    // only has its brackets matched and its elements counted: readArray()
    // checks it in full as it reads it, and checkUnchecked() checks those
    // that were not read.
    bool read() {
        JsonCursor cursor(text_);
        return cursor.readRootObject([&](std::string_view name) {
            for (std::size_t i = 0; i < kRootNames.size(); ++i) {
                if (name != kRootNames[i]) continue;
                // An earlier member of the name is not read later.
                if (!checkAt(i)) return false;
                at_[i] = cursor.offset();
                counts_[i] = 0;
                if (cursor.peek() != JsonType::Array) break;
                unchecked_[i] = true;
                if (!cursor.skipArrayUnchecked(counts_[i])) return false;
                end_[i] = cursor.offset();
                return true;
            }
            return cursor.skipValue();
        });
    }

    // Checks in full every array that read() left unchecked and readArray()
    // has not read; a text is taken only once this is true.
    bool checkUnchecked() {
        for (std::size_t i = 0; i < kRootNames.size(); ++i) {
            if (!checkAt(i)) return false;
        }
        return true;
    }

    // Reads the array member `name` from its start, calling
    // `onElement(cursor)` at each element with the cursor there; false when
    // the member is no array, a call answers false, or the read ends
    // anywhere but where read() found the array's end. The root's walk went
    // on from that end, so only then is the text read the text walked: array
    // members are read only through here.
    template <typename OnElement>
    bool readArray(RootName name, OnElement&& onElement) {
        if (typeOf(name) != JsonType::Array) return false;
        JsonCursor cursor = cursorAt(name);
        if (!cursor.readArray([&] { return onElement(cursor); }) || cursor.offset() != end_[name]) {
            return false;
        }
        unchecked_[name] = false;
        return true;
    }

    // A cursor at the member's value when it is an object; nothing otherwise.
    std::optional<JsonCursor> objectAt(RootName name) const {
        if (typeOf(name) != JsonType::Object) return std::nullopt;
        return cursorAt(name);
    }

    bool has(RootName name) const { return at_[name].has_value(); }

    // The number of elements of an array member, capped to its limit; 0 for
    // any other member. Room reserved from it never exceeds what the format
    // allows.
    std::size_t elementCount(RootName name) const {
        const std::size_t limit = name == kSingersMember ? jexo::core::kMaxSingers
                                  : name == kQueueMember ? jexo::core::kMaxQueueEntries
                                                         : jexo::core::kMaxHistoryEntries;
        return std::min(counts_[name], limit);
    }

    JsonType typeOf(RootName name) const {
        return has(name) ? cursorAt(name).peek() : JsonType::Invalid;
    }

    // The member's number, `defaultValue` when it is absent; nothing when it
    // holds another type.
    std::optional<double> number(RootName name, double defaultValue) const {
        if (!has(name)) return defaultValue;
        JsonCursor cursor = cursorAt(name);
        double value = 0;
        if (cursor.peek() != JsonType::Number || !cursor.readNumber(value)) return std::nullopt;
        return value;
    }

    // The member's string when it fits its cap; nothing otherwise.
    std::optional<std::string> text(RootName name, std::size_t maxBytes, bool allowEmpty) const {
        if (typeOf(name) != JsonType::String) return std::nullopt;
        JsonCursor cursor = cursorAt(name);
        std::string value;
        if (!cursor.readString(value) || !textFitsLimit(value, maxBytes, allowEmpty)) {
            return std::nullopt;
        }
        return value;
    }

  private:
    // A cursor at the member's value, inside the root; the member must be
    // present.
    JsonCursor cursorAt(RootName name) const { return JsonCursor(text_, *at_[name], 1); }

    bool checkAt(std::size_t i) {
        if (!unchecked_[i]) return true;
        unchecked_[i] = false;
        JsonCursor cursor(text_, *at_[i], 1);
        return cursor.skipValue() && cursor.offset() == end_[i];
    }

    std::string_view text_;
    std::array<std::optional<std::size_t>, kRootNameCount> at_;
    std::array<std::size_t, kRootNameCount> counts_{};
    std::array<std::size_t, kRootNameCount> end_{};
    std::array<bool, kRootNameCount> unchecked_{};
};

// Reads an array whose elements are all objects, calling `onObject` at each;
// false when the member is no such array, when there are more than `maxCount`
// elements, or when a call answers false.
template <typename OnObject>
bool readObjectArray(RootMembers& root, RootName name, std::size_t maxCount, std::size_t& count,
                     OnObject&& onObject) {
    count = 0;
    return root.readArray(name, [&](JsonCursor& cursor) {
        return ++count <= maxCount && cursor.peek() == JsonType::Object && onObject(cursor);
    });
}

// A member of a small object: its JSON type (Invalid when it is absent) and
// its string or number.
struct SmallMember {
    JsonType type = JsonType::Invalid;
    std::string text;
    double number = 0;
};

// The members of a small object ({id, name} or {singerId, state}) by name;
// any other member skipped.
template <std::size_t count>
bool readSmallObject(JsonCursor& cursor, const std::array<const char*, count>& names,
                     std::array<SmallMember, count>& members) {
    return cursor.readObject([&](std::string_view name) {
        for (std::size_t i = 0; i < count; ++i) {
            if (name != names[i]) continue;
            SmallMember& member = members[i];
            member.type = cursor.peek();
            if (member.type == JsonType::String) return cursor.readString(member.text);
            if (member.type == JsonType::Number) return cursor.readNumber(member.number);
            return cursor.skipValue();
        }
        return cursor.skipValue();
    });
}

// A whole number member within [min, max]; a member of another type is as
// damaging as one out of range.
std::optional<std::int32_t> intInRange(const SmallMember& member, std::int32_t min,
                                       std::int32_t max) {
    if (member.type != JsonType::Number || !isInt32Number(member.number)) return std::nullopt;
    const auto value = static_cast<std::int32_t>(member.number);
    if (value < min || value > max) return std::nullopt;
    return value;
}

std::optional<std::string> textWithin(SmallMember& member, std::size_t maxBytes) {
    if (member.type != JsonType::String || !textFitsLimit(member.text, maxBytes, false)) {
        return std::nullopt;
    }
    return std::move(member.text);
}

std::optional<RecoverySinger> readSinger(JsonCursor& cursor, SingerIds& ids) {
    std::array<SmallMember, 2> members;
    if (!readSmallObject(cursor, std::array{key::kId, key::kName}, members)) return std::nullopt;
    const std::optional<std::int32_t> id = intInRange(members[0], 1, kMaxSingerId);
    std::optional<std::string> name = textWithin(members[1], kRecoverySingerNameMaxBytes);
    if (!id || !name || !hasNonSpaceCharacter(*name) ||
        !ids.insert(static_cast<std::uint32_t>(*id), true)) {
        return std::nullopt;
    }
    return RecoverySinger{*id, std::move(*name)};
}

std::optional<RecoverySingerState> readSingerState(JsonCursor& cursor, const SingerIds& ids) {
    std::array<SmallMember, 2> members;
    if (!readSmallObject(cursor, std::array{key::kSingerId, key::kState}, members)) {
        return std::nullopt;
    }
    const std::optional<std::int32_t> singerId = intInRange(members[0], 1, kMaxSingerId);
    std::optional<std::string> state = textWithin(members[1], kRecoverySingerStateMaxBytes);
    if (!singerId || !ids.contains(static_cast<std::uint32_t>(*singerId)) || !state ||
        !isSingerStateText(*state)) {
        return std::nullopt;
    }
    return RecoverySingerState{*singerId, std::move(*state)};
}

// A queue element or `current`, read into `item`: an item with its stamp
// whose singer is one of the file's singers.
bool readQueuedItem(JsonCursor& cursor, std::int32_t version, const SingerIds& ids,
                    RecoveryTexts& decoded, RecoveryItem& item) {
    RecoveryItemMembers members;
    return readRecoveryItemMembers(cursor, members, decoded) &&
           parseRecoveryQueueItem(members, version, true, item) && item.singerId >= 1 &&
           ids.contains(static_cast<std::uint32_t>(item.singerId));
}

bool readFinishedItem(JsonCursor& cursor, std::int32_t version, RecoveryTexts& decoded,
                      RecoveryItem& item) {
    RecoveryItemMembers members;
    if (!readRecoveryItemMembers(cursor, members, decoded)) return false;
    const RecoveryItemMembers::Member& playedAt = members[RecoveryItemMembers::kPlayedAt];
    if (playedAt.type != JsonType::Number || !std::isfinite(playedAt.number) ||
        playedAt.number < 0.0 || !parseRecoveryQueueItem(members, version, false, item)) {
        return false;
    }
    item.playedAt = playedAt.number;
    return true;
}

std::optional<PlaybackStatus> playbackStatusOf(std::string_view text) {
    if (text == kPlaybackStatusStopped) return PlaybackStatus::Stopped;
    if (text == kPlaybackStatusPlaying) return PlaybackStatus::Playing;
    if (text == kPlaybackStatusPaused) return PlaybackStatus::Paused;
    return std::nullopt;
}

// The members beside the four arrays; false when one breaks its rule.
bool readScalars(const RootMembers& root, RecoveryDocument& document) {
    const std::optional<double> volume =
        root.number(kMusicVolumeMember, jexo::core::kDefaultMusicVolume);
    if (!volume || !std::isfinite(*volume) || *volume < 0.0 || *volume > 1.0) return false;
    document.musicVolume = *volume;
    if (root.has(kPlaybackPositionMember)) {
        const std::optional<double> position = root.number(kPlaybackPositionMember, 0);
        if (!position || !isInt32Number(*position) || *position < 0 ||
            *position > kRecoveryMaxPlaybackPositionMs) {
            return false;
        }
        document.playbackPositionMs = static_cast<std::uint32_t>(*position);
    }
    if (root.has(kPlaybackStatusMember)) {
        const std::optional<std::string> text =
            root.text(kPlaybackStatusMember, kPlaybackStatusMaxBytes, false);
        const std::optional<PlaybackStatus> status = text ? playbackStatusOf(*text) : std::nullopt;
        if (!status) return false;
        document.playbackStatus = *status;
    }
    // A recording of a performance under way needs that performance.
    return document.playbackStatus == PlaybackStatus::Stopped || document.current.has_value();
}

RecoveryLoadResult checkDocument(RootMembers& root, const std::string& mediaFolderOverride,
                                 RecoveryDocument& document) {
    constexpr RecoveryLoadResult kDamaged = RecoveryLoadResult::Damaged;
    const std::optional<double> version =
        root.number(kVersionMember, std::numeric_limits<double>::quiet_NaN());
    if (!version || !isInt32Number(*version)) return kDamaged;
    if (*version > kRecoveryFileVersion) return RecoveryLoadResult::NewerVersion;
    if (*version < 1) return kDamaged;
    document.version = static_cast<std::int32_t>(*version);

    const std::optional<std::string> recorded =
        root.text(kMediaFolderMember, kRecoveryPathMaxBytes, true);
    if (!recorded || !isAcceptableMediaFolder(*recorded)) return kDamaged;
    if (!isAcceptableMediaFolder(mediaFolderOverride)) return kDamaged;
    document.recordedFolder = *recorded;
    document.rebasing = !mediaFolderOverride.empty();
    document.libraryFolder = document.rebasing ? mediaFolderOverride : *recorded;

    // Every rule broken below damages the file alike, so the members are
    // checked in the order that their links need: singers before the states
    // and items that name them.
    SingerIds singerIds(root.elementCount(kSingersMember));
    document.singers.reserve(root.elementCount(kSingersMember));
    std::size_t singers = 0;
    if (!readObjectArray(root, kSingersMember, jexo::core::kMaxSingers, singers,
                         [&](JsonCursor& cursor) {
                             std::optional<RecoverySinger> singer = readSinger(cursor, singerIds);
                             if (!singer) return false;
                             document.singers.push_back(std::move(*singer));
                             return true;
                         })) {
        return kDamaged;
    }
    if (root.has(kSingerStatesMember)) {
        std::size_t states = 0;
        document.singerStates.emplace();
        if (!readObjectArray(root, kSingerStatesMember, singers, states, [&](JsonCursor& cursor) {
                std::optional<RecoverySingerState> state = readSingerState(cursor, singerIds);
                if (!state) return false;
                document.singerStates->push_back(std::move(*state));
                return true;
            })) {
            return kDamaged;
        }
    }
    // Items are read in place, where a vector grown item by item would move
    // every item read so far at each growth.
    std::size_t queued = 0;
    document.queue.reserve(root.elementCount(kQueueMember));
    if (!readObjectArray(
            root, kQueueMember, jexo::core::kMaxQueueEntries, queued, [&](JsonCursor& cursor) {
                return readQueuedItem(cursor, document.version, singerIds, document.decodedTexts,
                                      document.queue.emplace_back());
            })) {
        return kDamaged;
    }
    if (std::optional<JsonCursor> cursor = root.objectAt(kCurrentMember)) {
        if (!readQueuedItem(*cursor, document.version, singerIds, document.decodedTexts,
                            document.current.emplace())) {
            return kDamaged;
        }
    } else if (const JsonType current = root.typeOf(kCurrentMember);
               current != JsonType::Invalid && current != JsonType::Null) {
        return kDamaged;
    }
    std::size_t finished = 0;
    document.history.reserve(root.elementCount(kHistoryMember));
    if (!readObjectArray(root, kHistoryMember, jexo::core::kMaxHistoryEntries, finished,
                         [&](JsonCursor& cursor) {
                             return readFinishedItem(cursor, document.version,
                                                     document.decodedTexts,
                                                     document.history.emplace_back());
                         })) {
        return kDamaged;
    }
    // Version 4 is the first to save an empty event; an older file with
    // nothing in it is not taken as one.
    if (document.version < 4 && document.libraryFolder.empty() && singers == 0 && queued == 0 &&
        finished == 0 && !document.current) {
        return kDamaged;
    }
    if (!readScalars(root, document)) return kDamaged;
    return RecoveryLoadResult::Loaded;
}

// How many JSON values a text holds, at most, and its root "version" when
// that can be told without parsing.
struct JsonShape {
    std::uint64_t values = 0;
    std::optional<double> version;
};

// Counts, outside strings, every bracket and brace, comma and colon: each
// stands for at least one value (an element, a member name or member value,
// or a container). Notes a number given for "version" at the root. The text
// is not checked for being JSON; the reading does that.
JsonShape scanJsonShape(std::string_view text) {
    constexpr std::string_view kVersionKey = "\"version\"";
    JsonShape shape;
    std::size_t depth = 0;
    bool afterVersionKey = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '"': {
                // Most of a file is string bytes: find the closing quote with
                // memchr, and skip a quote that an odd run of backslashes escapes.
                const std::size_t start = i;
                for (;;) {
                    const void* quote = std::memchr(text.data() + i + 1, '"', text.size() - i - 1);
                    if (quote == nullptr) {
                        i = text.size();
                        break;
                    }
                    i = static_cast<std::size_t>(static_cast<const char*>(quote) - text.data());
                    std::size_t backslashes = 0;
                    while (text[i - 1 - backslashes] == '\\') ++backslashes;
                    if (backslashes % 2 == 0) break;
                }
                afterVersionKey = depth == 1 && text.substr(start, i + 1 - start) == kVersionKey;
                continue;
            }
            case '{':
            case '[':
                ++depth;
                ++shape.values;
                break;
            case '}':
            case ']':
                depth = depth == 0 ? 0 : depth - 1;
                break;
            case ',':
                ++shape.values;
                break;
            case ':':
                ++shape.values;
                if (afterVersionKey) {
                    std::size_t at = text.find_first_not_of(" \t\r\n", i + 1);
                    double version = 0;
                    if (at != std::string_view::npos &&
                        std::from_chars(text.data() + at, text.data() + text.size(), version).ec ==
                            std::errc()) {
                        shape.version = version;
                    }
                }
                break;
            default:
                break;
        }
        afterVersionKey = false;
    }
    return shape;
}

// The values a file of `bytes` bytes may hold. A file as the saver writes it
// spends at least 4 bytes per value; a denser one is none the saver wrote.
// Small files get room to spare.
std::uint64_t maxJsonValues(std::uint64_t bytes) { return 262144 + bytes / 4; }

// A file that cannot be read is not shown to be damaged: the failure is the
// system's, and the file must stay where it is.
[[noreturn]] void throwUnreadable(const std::string& path) {
    const int error = errno != 0 ? errno : EIO;
    throw std::system_error(error, std::generic_category(), "Could not read " + path);
}

// Whether the regular file at `path` has a size the reader takes, so that a
// failed read of it was no fault of the file's.
bool holdsReadableSize(const std::string& path) {
    const int readError = errno;
    struct stat status {};
    const bool readable = fileCalls().lstat(path.c_str(), &status) == 0 &&
                          S_ISREG(status.st_mode) && status.st_size >= 1 &&
                          static_cast<std::uint64_t>(status.st_size) <= kRecoveryFileMaxBytes;
    errno = readError;
    return readable;
}

}  // namespace

RecoveryLoadResult openRecoveryDocument(const std::string& path,
                                        const std::string& mediaFolderOverride,
                                        RecoveryDocument& document) {
    if (path.empty()) return RecoveryLoadResult::NotFound;
    const PathKind kind = classifyPathKind(path);
    if (kind == PathKind::Missing) return RecoveryLoadResult::NotFound;
    if (kind == PathKind::Unreadable) throwUnreadable(path);
    if (kind != PathKind::RegularFile) return RecoveryLoadResult::Damaged;
    std::optional<std::string> bytes = readWholeFileCapped(path, kRecoveryFileMaxBytes);
    if (!bytes) {
        if (holdsReadableSize(path)) throwUnreadable(path);
        return RecoveryLoadResult::Damaged;
    }
    const JsonShape shape = scanJsonShape(*bytes);
    if (shape.values > maxJsonValues(bytes->size())) {
        // A newer version's file is never called damaged, however it is made.
        return shape.version && isInt32Number(*shape.version) &&
                       *shape.version > kRecoveryFileVersion
                   ? RecoveryLoadResult::NewerVersion
                   : RecoveryLoadResult::Damaged;
    }
    // The checked document keeps the text: its items are views into it.
    RecoveryDocument checked;
    checked.text = std::make_unique<const std::string>(jsonUtf8Text(std::move(*bytes)));
    RootMembers root(*checked.text);
    if (!root.read()) return RecoveryLoadResult::Damaged;

    const RecoveryLoadResult result = checkDocument(root, mediaFolderOverride, checked);
    // A text that is no JSON object is damaged, a newer version's too, as for
    // the platform parser: the arrays that no reading checked are checked now.
    if (result == RecoveryLoadResult::Damaged || !root.checkUnchecked()) {
        return RecoveryLoadResult::Damaged;
    }
    if (result == RecoveryLoadResult::Loaded) document = std::move(checked);
    return result;
}

}  // namespace jexo::desktop
