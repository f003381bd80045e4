#pragma once

// The phone page's library search without any widget: the text and limit a
// search uses, the reply it builds from a library snapshot and the word
// cache, and the JSON text helpers of the remote replies. Nothing here keeps
// state; the reply may be built on any thread.

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/search/CommonFilenameWordCache.h"
#include "platform/qt/library/LibrarySearch.h"

namespace jexo::desktop {

// The longest search text, in UTF-16 units, and the range of the result
// limit.
inline constexpr qsizetype kRemoteSearchMaxChars = 160;
inline constexpr std::int32_t kRemoteSearchMinLimit = 1;
inline constexpr std::int32_t kRemoteSearchMaxLimit = 250;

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

// The search reply for `query` (UTF-8, already cut by remoteSearchText) with
// at most `limit` results (already clamped), in the member order
// {"status":"ok","requestId","query","count","totalMedia","results":[{"id",
// "title","artist","filename","format"}...]}. A query the word cache holds as
// one whole word is answered from the cache entry (positions past the
// snapshot skipped) without a scan; any other query scans the snapshot's file
// names. Without a snapshot there are no results and totalMedia is 0. `cache`
// must belong to `snapshot` or be null. Allocation failures propagate.
std::string remoteSearchJson(
    const LibrarySnapshot& snapshot,
    const std::shared_ptr<const jexo::core::CommonFilenameWordCache>& cache,
    const std::string& query, std::int32_t limit, const std::string& requestId);

}  // namespace jexo::desktop
