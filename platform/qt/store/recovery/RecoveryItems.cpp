/*
 * Reads the items of an event recovery file: their JSON members, their validation for the file's
 * version, a version 4 item's match against a library song, and the song file each item names.
 * readRecoveryItemMembers fills a RecoveryItemMembers with views. It copies only escape-decoded
 * strings into a RecoveryTexts, so that no view points into its per-call scratch.
 * parseRecoveryQueueItem then checks those members and fills a RecoveryItem that shares the same
 * views. matchesRecoveredSong and RecoveredSongPaths work on a parsed item;
 * resolveRecoveredSongPath builds a RecoveredSongPaths for a single item.
 */
#include "platform/qt/store/recovery/RecoveryItems.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/base/FileSystem.h"
#include "core/base/Text.h"
#include "platform/qt/store/PlatformJson.h"

namespace jexo::desktop {
namespace {

using jexo::core::isSafeRelativePath;
using jexo::core::Song;
namespace key = recoverykey;

// What one text member holds: nothing, a text within its cap, or anything
// else.
enum class TextMember { Absent, Fits, Broken };

// Absent only when the member never appeared (type Invalid). A number or any other non-string type
// is Broken, as is a string that textFitsLimit rejects, such as an empty one when allowEmpty is
// false. `out` is set before the limit check, so it may hold a rejected text.
TextMember readTextMember(const RecoveryItemMembers::Member& member, std::size_t maxBytes,
                          bool allowEmpty, std::string_view& out) {
    if (member.type == JsonType::Invalid) return TextMember::Absent;
    if (member.type != JsonType::String) return TextMember::Broken;
    out = member.text;
    return textFitsLimit(out, maxBytes, allowEmpty) ? TextMember::Fits : TextMember::Broken;
}

// The order must match RecoveryItemMembers::Name, because the index itemMemberIndex answers is
// used as that enum's value.
constexpr std::array<std::string_view, RecoveryItemMembers::kCount> kItemMemberNames = {
    key::kSingerId,  key::kSongPath,      key::kRelativePath, key::kSinger,
    key::kTitle,     key::kArtist,        key::kFormat,       key::kCdgPath,
    key::kMediaSize, key::kMediaModified, key::kPlayedAt};

// The index of a member the format names, or kCount. Every item holds most
// of the names, so a name is told by its length and first byte before it is
// compared.
std::size_t itemMemberIndex(std::string_view name) {
    // Keeps front() from being called on an empty name; an empty name matches no member.
    if (name.empty()) return RecoveryItemMembers::kCount;
    for (std::size_t i = 0; i < kItemMemberNames.size(); ++i) {
        const std::string_view known = kItemMemberNames[i];
        if (known.size() == name.size() && known.front() == name.front() && known == name) {
            return i;
        }
    }
    return RecoveryItemMembers::kCount;
}

// True when `text` is `value` as mediaStampSizeText and
// mediaStampModifiedText write it, compared without making a string: every
// queued item is compared.
template <typename Integer>
bool isDecimalTextOf(std::string_view text, Integer value) {
    // For integers of up to 64 bits, the longest decimal text (20 characters with a sign) fits in
    // 24 bytes.
    std::array<char, 24> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    // Only the exact text matches: for value 1024, "1024" matches but "01024" and "1024 " do not.
    return text == std::string_view(buffer.data(), written.ptr);
}

}  // namespace

// An empty text answers false.
bool hasNonSpaceCharacter(std::string_view text) {
    for (const char c : text) {
        if (!jexo::core::isAsciiWhitespace(c)) return true;
    }
    return false;
}

std::string_view RecoveryTexts::keep(std::string_view text) {
    // A long string has a block of its own; short ones share blocks of this
    // size, and at most a quarter of one is left unused when it fills.
    constexpr std::size_t kBlockBytes = 64 * 1024;
    // An empty text gets an empty view and uses no block space.
    if (text.empty()) return {};
    char* at = nullptr;
    // With 64 KiB blocks the cut is 16384 bytes: a 20000-byte string gets a block of exactly 20000
    // bytes, and free_ and left_ keep pointing into the shared block, so later short strings still
    // fill it.
    if (text.size() > kBlockBytes / 4) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
        at = blocks_.back().get();
    } else {
        // The first call finds left_ at 0 and so allocates the first shared block; the remainder
        // of a replaced block is abandoned.
        if (text.size() > left_) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
            free_ = blocks_.back().get();
            left_ = kBlockBytes;
        }
        at = free_;
        free_ += text.size();
        left_ -= text.size();
    }
    // Each block is its own heap allocation, so growing blocks_ or moving the holder moves only
    // the pointers and keeps every answered view valid.
    std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
}

bool readRecoveryItemMembers(JsonCursor& cursor, RecoveryItemMembers& members,
                             RecoveryTexts& decoded) {
    // A string written with escapes is decoded here and kept once the object
    // is read, so that of several members of one name only the last is kept;
    // the rest are views into the text.
    std::array<std::string, RecoveryItemMembers::kCount> scratch;
    std::array<bool, RecoveryItemMembers::kCount> isDecoded{};
    const bool read = cursor.readObject([&](std::string_view name) {
        const std::size_t index = itemMemberIndex(name);
        // The skipped value's own result is returned, so a malformed unknown member still fails
        // the object.
        if (index == RecoveryItemMembers::kCount) return cursor.skipValue();
        RecoveryItemMembers::Member& member = members.members[index];
        member.type = cursor.peek();
        // Reset on every occurrence: when a name repeats, only its last occurrence decides whether
        // its text lives in scratch.
        isDecoded[index] = false;
        switch (member.type) {
            case JsonType::String:
                if (!cursor.readStringView(member.text, scratch[index])) {
                    // Cleared because the view may point into scratch, which is gone once this
                    // function returns.
                    member.text = {};
                    return false;
                }
                // A view that starts at scratch's buffer was decoded into it; otherwise it points
                // into the cursor's text and needs no copy.
                isDecoded[index] = member.text.data() == scratch[index].data();
                return true;
            case JsonType::Number:
                // Kept as a double; whether it is a whole number in range is checked by
                // parseRecoveryQueueItem.
                return cursor.readNumber(member.number);
            default:
                return cursor.skipValue();
        }
    });
    // Kept also when the object is broken: `members` never names the scratch.
    for (std::size_t i = 0; i < RecoveryItemMembers::kCount; ++i) {
        // Runs after the whole object is read, so only the last decoded value of each name is
        // copied, once.
        if (isDecoded[i]) members.members[i].text = decoded.keep(members.members[i].text);
    }
    return read;
}

bool parseRecoveryQueueItem(RecoveryItemMembers& members, std::int32_t version, bool requireStamp,
                            RecoveryItem& read) {
    using M = RecoveryItemMembers;
    const M::Member& singerId = members[M::kSingerId];
    // isInt32Number guards the casts. Converting to uint32 turns negative values into large ones
    // that exceed the maximum: -1 becomes 4294967295.
    if (singerId.type != JsonType::Number || !isInt32Number(singerId.number) ||
        static_cast<std::uint32_t>(singerId.number) > kRecoveryMaxSingerId) {
        return false;
    }
    read.singerId = static_cast<std::int32_t>(singerId.number);

    constexpr TextMember kAbsent = TextMember::Absent;
    constexpr TextMember kBroken = TextMember::Broken;
    if (readTextMember(members[M::kSongPath], kRecoveryPathMaxBytes, false, read.songPath) !=
            TextMember::Fits ||
        !isAbsolutePath(read.songPath)) {
        return false;
    }
    const TextMember relative =
        readTextMember(members[M::kRelativePath], kRecoveryPathMaxBytes, false, read.relativePath);
    // A relativePath before version 3 rejects the whole item. An empty one is Broken, because
    // empty is not allowed here.
    if (relative != kAbsent &&
        (version < 3 || relative == kBroken || !isSafeRelativePath(read.relativePath))) {
        return false;
    }

    // Read into a local so that read.singer stays unset when the member is absent.
    std::string_view singer;
    const TextMember singerText =
        readTextMember(members[M::kSinger], kRecoveryHistorySingerMaxBytes, true, singer);
    const TextMember title =
        readTextMember(members[M::kTitle], kRecoveryTitleMaxBytes, true, read.title);
    const TextMember artist =
        readTextMember(members[M::kArtist], kRecoveryTitleMaxBytes, true, read.artist);
    const TextMember format =
        readTextMember(members[M::kFormat], kRecoveryFormatMaxBytes, true, read.format);
    const TextMember cdgPath =
        readTextMember(members[M::kCdgPath], kRecoveryPathMaxBytes, true, read.cdgPath);
    // All five texts are read before this check, and any single broken one rejects the item.
    if (singerText == kBroken || title == kBroken || artist == kBroken || format == kBroken ||
        cdgPath == kBroken) {
        return false;
    }
    if (singerText != kAbsent) read.singer = singer;
    // Before version 4, title, artist and format may be absent, leaving empty views, and the media
    // stamp is not read.
    if (version < 4) return true;

    if (title == kAbsent || artist == kAbsent || format == kAbsent) return false;
    // Without requireStamp the stamp members are not read at all, and read.mediaSize and
    // read.mediaModified keep whatever they held.
    if (requireStamp && (readTextMember(members[M::kMediaSize], kRecoveryStampMaxBytes, false,
                                        read.mediaSize) != TextMember::Fits ||
                         readTextMember(members[M::kMediaModified], kRecoveryStampMaxBytes, false,
                                        read.mediaModified) != TextMember::Fits)) {
        return false;
    }
    return true;
}

bool matchesRecoveredSong(const RecoveryItem& item, std::int32_t version, const Song& song,
                          const std::optional<MediaStamp>& stamp) {
    if (version < 4) return true;
    // Empty stamp texts, as left for an item parsed without requireStamp, never match a song.
    if (!stamp || item.mediaSize.empty() || item.mediaModified.empty()) return false;
    // Compared byte for byte as written, so a stamp text with a leading zero or a different case
    // in the title fails.
    return item.title == song.title && item.artist == song.artist && item.format == song.format &&
           isDecimalTextOf(item.mediaSize, stamp->size) &&
           isDecimalTextOf(item.mediaModified, stamp->lastWriteTime);
}

std::string resolveRecoveredSongPath(const RecoveryItem& item, std::int32_t version,
                                     const std::string& recorded, const std::string& library,
                                     bool rebasing) {
    // Builds the folder roots anew on every call; many items of one file share them through a
    // single RecoveredSongPaths.
    return RecoveredSongPaths(version, recorded, library, rebasing).resolve(item);
}

RecoveredSongPaths::RecoveredSongPaths(std::int32_t version, std::string recorded,
                                       std::string library, bool rebasing)
    : version_(version),
      recorded_(std::move(recorded)),
      library_(std::move(library)),
      rebasing_(rebasing),
      recordedRoot_(recorded_),
      libraryRoot_(library_),
      libraryIsCanonical_(!library_.empty() && libraryRoot_.canonicalFolder() == library_) {}

std::string RecoveredSongPaths::lexicalPath(const RecoveryItem& item) const {
    if (version_ < 3 || !libraryIsCanonical_ || item.relativePath.empty() ||
        !isSafeRelativePath(item.relativePath)) {
        return {};
    }
    // With library "/", relative "a/b.mp3" gives "/a/b.mp3" rather than "//a/b.mp3"; with "/music"
    // it gives "/music/a/b.mp3".
    std::string path = library_ == "/" ? std::string() : library_;
    path += '/';
    path += item.relativePath;
    return path;
}

std::string RecoveredSongPaths::resolve(const RecoveryItem& item) {
    std::string relative;
    if (version_ >= 3) {
        relative = item.relativePath;
        // From version 3 on, an empty relativePath skips the library lookup and falls through to
        // the songPath rule below.
        if (!relative.empty() && !isSafeRelativePath(relative)) return {};
    } else if (rebasing_) {
        if (recorded_.empty()) return {};
        // Older files have no relativePath, so while rebasing it is derived from songPath under
        // the recorded folder.
        relative = recordedRoot_.relativePathOf(std::string(item.songPath));
    } else {
        return std::string(item.songPath);
    }

    if (!relative.empty() && !library_.empty()) {
        // A library folder that is not absolute has no canonical form here
        // and takes no song.
        return libraryRoot_.canonicalPathInside(library_ + "/" + relative);
    }
    // While rebasing, an item without a relative path or a library folder answers empty; otherwise
    // its recorded songPath is used unchanged.
    return rebasing_ ? std::string() : std::string(item.songPath);
}

}  // namespace jexo::desktop
