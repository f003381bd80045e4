#pragma once

// Reading the items of an event recovery file (the format is described in
// RecoveryFormat.h): an item's members read at the JSON cursor, their
// validation for the file's version, the check that a version 4 item still
// describes a library song and the state of its file, and the resolution of
// the song file an item names, also onto a replacement media folder. These
// functions change no event state, show nothing and throw nothing of their
// own; they answer false or an empty path, and the whole-file reader decides
// what that means.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Records.h"
#include "platform/qt/store/JsonCursor.h"
#include "platform/qt/store/recovery/RecoveryFormat.h"

namespace jexo::desktop {

// True when `text` holds a byte other than the six ASCII white-space bytes
// (space, tab, line feed, vertical tab, form feed, carriage return); bytes
// from 0x80 up are never white space.
bool hasNonSpaceCharacter(std::string_view text);

// The members of a queue, current or history item, each read once; a text
// that is absent is empty. The texts are views: into the JSON text the item
// was read from, or, for a string written with escapes, into the decoded
// texts kept beside it (RecoveryTexts); both must outlive the item. A crowded
// file holds tens of thousands of items, which then cost no allocation of
// their own.
struct RecoveryItem {
    std::int32_t singerId = 0;
    std::string_view songPath;
    std::string_view relativePath;
    std::string_view title;
    std::string_view artist;
    std::string_view format;
    // Absent in queue items; a history item without one names no singer.
    std::optional<std::string_view> singer;
    std::string_view cdgPath;
    std::string_view mediaSize;
    std::string_view mediaModified;
    // Seconds since 1970 for a history item; set by the document's check.
    double playedAt = 0.0;
};

// The decoded strings of items read from one text (those written with
// escapes), at addresses that stay while more are kept or the holder is
// moved. They are kept in blocks, so that a string costs its bytes alone.
class RecoveryTexts {
  public:
    // A copy of `text` that lives as long as this holder.
    std::string_view keep(std::string_view text);

  private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
};

// The members of an item that the format names, as the file holds them, each
// found once; texts are views as in RecoveryItem.
struct RecoveryItemMembers {
    enum Name {
        kSingerId,
        kSongPath,
        kRelativePath,
        kSinger,
        kTitle,
        kArtist,
        kFormat,
        kCdgPath,
        kMediaSize,
        kMediaModified,
        kPlayedAt,
        kCount
    };
    // A member's JSON type (Invalid when it is absent) and its string or number.
    struct Member {
        JsonType type = JsonType::Invalid;
        std::string_view text;
        double number = 0;
    };
    std::array<Member, kCount> members;

    Member& operator[](Name name) { return members[name]; }
};

// Reads the item object at the cursor into `members`: the named members in
// full, any other member skipped. A string member is a view into the
// cursor's text, or, when written with escapes, into its decoded form added
// to `decoded`. False when the text there is no well-formed object;
// `members` then holds a part of it.
bool readRecoveryItemMembers(JsonCursor& cursor, RecoveryItemMembers& members,
                             RecoveryTexts& decoded);

// The members of an item read with readRecoveryItemMembers, into `item`, when they are well formed
// for the file's `version` (1 to 4): singerId a whole number 0 to 1000000000; songPath an absolute
// path of 1 to 131072 bytes; relativePath, when present, only from version 3 on and a safe relative
// path; singer (at most 1024 bytes), title and artist (32768), format (1024) and cdgPath (131072)
// texts when present; from version 4 on title, artist and format required; and with `requireStamp`
// (queue items and `current`) mediaSize and mediaModified texts of 1 to 32 bytes. False otherwise,
// also for a member of another JSON type. The item's texts are the members' views.
bool parseRecoveryQueueItem(RecoveryItemMembers& members, std::int32_t version, bool requireStamp,
                            RecoveryItem& item);

// True for versions 1 to 3. For version 4: the item's title, artist and format
// equal the song's byte for byte, and its mediaSize and mediaModified equal the
// texts of `stamp`, which must be known.
bool matchesRecoveredSong(const RecoveryItem& item, std::int32_t version,
                          const jexo::core::Song& song, const std::optional<MediaStamp>& stamp);

// The song file the item names, in UTF-8, or empty when it cannot be named.
// `recorded` is the file's mediaFolder; `library` the folder the event is
// re-linked to (the replacement folder while `rebasing`, else `recorded`).
// An item with a relative path (its relativePath from version 3 on; derived
// from songPath under `recorded` for older files while rebasing) is looked
// up under `library` and must stay inside it. Without a relative path or a
// library folder, the item's songPath is used, except while rebasing, when
// the song cannot be carried over.
std::string resolveRecoveredSongPath(const RecoveryItem& item, std::int32_t version,
                                     const std::string& recorded, const std::string& library,
                                     bool rebasing);

// resolveRecoveredSongPath for the many items of one file: the canonical
// forms of both folders and of every folder met below them are taken once,
// so an item costs about one status query. The file system is taken not to
// change while the object lives.
class RecoveredSongPaths {
  public:
    RecoveredSongPaths(std::int32_t version, std::string recorded, std::string library,
                       bool rebasing);

    std::string resolve(const RecoveryItem& item);

    // The item's relative path joined to the library folder as it stands,
    // when the library folder is its own canonical form; empty otherwise.
    // Such a path that names a song of a library scanned or indexed from that
    // folder (real folders, no links) is already what resolve() answers.
    std::string lexicalPath(const RecoveryItem& item) const;

  private:
    std::int32_t version_;
    std::string recorded_;
    std::string library_;
    bool rebasing_;
    MediaFolderRoot recordedRoot_;
    MediaFolderRoot libraryRoot_;
    bool libraryIsCanonical_ = false;
};

}  // namespace jexo::desktop
