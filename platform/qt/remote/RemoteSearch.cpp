/*
 * Builds the phone page's search reply as hand-written JSON. Callers shape the inputs with
 * remoteSearchText and clampRemoteSearchLimit. remoteSearchJson then normalizes the query and gets
 * song positions from findLibrarySongs, which reads the word cache when it has an entry and
 * otherwise scans the folded file names. Each text field of the reply goes through
 * appendRemoteJsonText. No state is kept between calls; everything is read from the shared
 * pointers in RemoteSearchLibrary.
 */
#include "platform/qt/remote/RemoteSearch.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <vector>

#include "core/base/Text.h"
#include "core/search/SongSearch.h"
#include "core/search/SongSearchText.h"

namespace jexo::desktop {
namespace {

using jexo::core::Song;

// Writes one result object, with the id as a bare decimal number. The filename field holds
// searchFileName of the path, not the path itself.
void appendSongJson(std::string& out, const Song& song) {
    out += "{\"id\":";
    out += std::to_string(song.id);
    out += ",\"title\":\"";
    appendRemoteJsonText(out, song.title);
    out += "\",\"artist\":\"";
    appendRemoteJsonText(out, song.artist);
    out += "\",\"filename\":\"";
    appendRemoteJsonText(out, jexo::core::searchFileName(song.path));
    out += "\",\"format\":\"";
    appendRemoteJsonText(out, song.format);
    out += "\"}";
}

}  // namespace

QString trimAndLimit512(QString text) {
    constexpr qsizetype kLimit = 512;
    // Only these four characters are trimmed; other whitespace such as a form feed or a no-break
    // space is kept.
    const auto isTrimmed = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
    };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text[begin])) ++begin;
    while (end > begin && isTrimmed(text[end - 1])) --end;
    qsizetype length = end - begin;
    if (length > kLimit) {
        length = kLimit;
        // Example: if units 512 and 513 after the trim form one surrogate pair, the length drops
        // to 511 so the pair is not split. Reading text[begin + kLimit] stays in range because
        // this branch runs only when more than 512 units remain.
        if (text[begin + kLimit - 1].isHighSurrogate() && text[begin + kLimit].isLowSurrogate()) {
            --length;
        }
    }
    return text.mid(begin, length);
}

QString remoteSearchText(const QString& text) {
    QString cut = trimAndLimit512(text);
    if (cut.size() > kRemoteSearchMaxChars) {
        qsizetype length = kRemoteSearchMaxChars;
        // The same pair guard as in trimAndLimit512, at 160 units; cut[length] exists because cut
        // is longer than 160 here.
        if (cut[length - 1].isHighSurrogate() && cut[length].isLowSurrogate()) --length;
        cut.truncate(length);
    }
    return cut;
}

std::int32_t clampRemoteSearchLimit(std::int32_t limit) {
    return std::clamp(limit, kRemoteSearchMinLimit, kRemoteSearchMaxLimit);
}

std::string remoteRequestId() {
    return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
}

void appendRemoteJsonText(std::string& out, std::string_view text) {
    // The text is made valid UTF-8 first, so the byte loop below copies whole multibyte sequences
    // intact.
    const std::string valid = jexo::core::toValidUtf8(text);
    for (const char c : valid) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                // The cast matters where char is signed: bytes of 0x80 and above would otherwise
                // compare below 0x20 and turn into blanks.
                out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
                break;
        }
    }
}

std::vector<std::size_t> findLibrarySongs(const RemoteSearchLibrary& library,
                                          const std::string& normalizedQuery, std::size_t limit) {
    std::vector<std::size_t> found;
    if (!library.songs) return found;
    const std::size_t songs = library.songs->size();
    std::span<const std::uint32_t> positions;
    // Example of a cache hit: with positions {4, 15, 7}, 10 songs and limit 2, the result is {4,
    // 7}, because 15 is skipped and the loop stops at two.
    if (library.cache && library.cache->lookup(normalizedQuery, positions)) {
        for (const std::uint32_t position : positions) {
            if (found.size() == limit) break;
            if (position < songs) found.push_back(position);
        }
        return found;
    }
    // No cache entry exists for this query, so the scan requires every query word to appear in a
    // file name.
    return jexo::core::findMatchingSongs(library.fileNameText(), normalizedQuery,
                                         jexo::core::kMatchEveryWord, limit);
}

std::string remoteSearchJson(const RemoteSearchLibrary& library, const std::string& query,
                             std::int32_t limit, const std::string& requestId) {
    const std::vector<std::size_t> results = findLibrarySongs(
        library, jexo::core::normalizeSearchQuery(query), static_cast<std::size_t>(limit));
    std::string out = "{\"status\":\"ok\",\"requestId\":\"";
    appendRemoteJsonText(out, requestId);
    out += "\",\"query\":\"";
    appendRemoteJsonText(out, query);
    out += "\",\"count\":";
    out += std::to_string(results.size());
    out += ",\"totalMedia\":";
    out += std::to_string(library.songs ? library.songs->size() : 0);
    out += ",\"results\":[";
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (i > 0) out += ',';
        // results is empty whenever songs is null, so this dereference runs only with a library.
        appendSongJson(out, (*library.songs)[results[i]]);
    }
    out += "]}";
    return out;
}

}  // namespace jexo::desktop
