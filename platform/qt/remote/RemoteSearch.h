#pragma once

// The phone page's library search without any widget: the text and limit a
// search uses, the reply it builds from the library and its word cache,
// and the JSON text helpers of the remote replies. Nothing here keeps
// state; the reply may be built on any thread.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Records.h"
#include "core/search/CommonFilenameWordCache.h"
#include "core/search/SongSearchText.h"

namespace jexo::desktop {

// The library a search reads, as the library feature publishes it: the
// songs, their file names folded for search and the word cache built for
// them. Copies share it; a copy keeps it alive.
struct RemoteSearchLibrary {
    // Null: no library.
    std::shared_ptr<const std::vector<jexo::core::Song>> songs;
    // The file names of `songs`, folded for search; called only when
    // `songs` is set, on the thread that searches, which it may build them
    // on. Safe from any thread.
    std::function<const jexo::core::SongSearchText&()> fileNameText;
    // Belongs to `songs`, or null.
    std::shared_ptr<const jexo::core::CommonFilenameWordCache> cache;
};

// The longest search text, in UTF-16 units, and the range of the result
// limit.
inline constexpr qsizetype kRemoteSearchMaxChars = 160;
inline constexpr std::int32_t kRemoteSearchMinLimit = 1;
inline constexpr std::int32_t kRemoteSearchMaxLimit = 250;

// Removes spaces, tabs, carriage returns and line feeds from both ends, then
// keeps at most 512 UTF-16 units; 511 when the 512th unit would split a
// surrogate pair.
QString trimAndLimit512(QString text);

// `text` trimmed and cut to 512 units (trimAndLimit512), then to its first
// 160 units; 159 when the 160th would split a surrogate pair.
QString remoteSearchText(const QString& text);

// `limit` clamped to 1..250.
std::int32_t clampRemoteSearchLimit(std::int32_t limit);

// A request id: the steady clock's nanosecond count in decimal.
std::string remoteRequestId();

// Appends `text` (UTF-8) escaped for use between double quotes: a tab,
// line feed, carriage return, double quote and backslash get their backslash
// escapes, every other character below 0x20 becomes a blank, and each
// malformed UTF-8 sequence becomes U+FFFD.
void appendRemoteJsonText(std::string& out, std::string_view text);

// The positions in `library.songs`, ascending, of at most `limit` (1 or more) songs whose
// file names hold every word of `normalizedQuery`: the word cache's entry when
// it holds the whole query as one word (positions past the songs skipped),
// else a search of the folded file names. None without songs. Reads only what
// `library` shares, so it may run on any thread. Allocation failures
// propagate.
std::vector<std::size_t> findLibrarySongs(const RemoteSearchLibrary& library,
                                          const std::string& normalizedQuery, std::size_t limit);

// The search reply for `query` (UTF-8, already cut by remoteSearchText) with
// at most `limit` results (already clamped), in the member order
// {"status":"ok","requestId","query","count","totalMedia","results":[{"id",
// "title","artist","filename","format"}...]}. A query the word cache holds as
// one whole word is answered from the cache entry (positions past the
// songs skipped) without a scan; any other query scans the file names. Without songs there are no
// results and totalMedia is 0. Allocation failures propagate.
std::string remoteSearchJson(const RemoteSearchLibrary& library, const std::string& query,
                             std::int32_t limit, const std::string& requestId);

}  // namespace jexo::desktop
