/*
 * Builds the JSON text of every operation answer and of the records inside it. String escaping is
 * one template, appendEscaped, run over either a growing std::string or a raw buffer sized in
 * advance. It copies runs of bytes that need nothing, escapes quotes, backslashes and control
 * bytes, passes valid UTF-8 through, writes a byte order mark as an escape, and replaces invalid
 * sequences with kReplacementCharacter. The make*Result builders fill both the result's message
 * and fields map and its json text. writeStateJson assembles the state document from the model and
 * the optional history, capping each list at kStateListLimit.
 */
#include "core/json/JsonWriter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#include "core/base/Text.h"

namespace jexo::core {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What a byte needs: copied as it is, an ASCII escape, or a UTF-8 check.
enum class ByteKind : std::uint8_t { Plain, Escape, MultiByte };

// Computed at compile time. For example, 0x0A and '"' are Escape, 'A' is Plain and 0xC3 is
// MultiByte. 0x7F stays Plain, since JSON requires escapes only below 0x20.
constexpr std::array<ByteKind, 256> kByteKinds = [] {
    std::array<ByteKind, 256> kinds{};
    for (int b = 0; b < 256; ++b) {
        if (b < 0x20 || b == '"' || b == '\\') {
            kinds[b] = ByteKind::Escape;
        } else if (b >= 0x80) {
            kinds[b] = ByteKind::MultiByte;
        } else {
            kinds[b] = ByteKind::Plain;
        }
    }
    return kinds;
}();

// Where escaped text goes: a string it is appended to, or a buffer with room
// for the most it can take (kJsonEscapedBytesPerByte per byte).
struct StringOut {
    // Appends without limit; the string grows as needed.
    std::string& text;
    void put(std::string_view bytes) { text.append(bytes); }
};
struct BufferOut {
    // The caller must have reserved enough room, because put never checks an end.
    char* at;
    void put(std::string_view bytes) {
        // Returns early on empty input, since an empty view's data may be null and memcpy must not
        // be given a null pointer.
        if (bytes.empty()) return;
        std::memcpy(at, bytes.data(), bytes.size());
        at += bytes.size();
    }
};

template <class Out>
void appendAsciiEscape(Out& out, unsigned char c) {
    switch (c) {
        case '"':
            out.put("\\\"");
            return;
        case '\\':
            out.put("\\\\");
            return;
        case 0x08:
            out.put("\\b");
            return;
        case 0x09:
            out.put("\\t");
            return;
        case 0x0A:
            out.put("\\n");
            return;
        case 0x0C:
            out.put("\\f");
            return;
        case 0x0D:
            out.put("\\r");
            return;
        default: {
            constexpr char kHex[] = "0123456789abcdef";
            const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
            out.put(std::string_view(escape, sizeof escape));
        }
    }
}

// True when none of the eight bytes of `word` is below 0x20, a quote, a
// backslash or from 0x80 up.
bool allPlain(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    // hasZeroByte is nonzero exactly when some byte of v is zero. XOR with a repeated quote or
    // backslash turns those bytes into zeros. belowSpace relies on subtracting 0x20 from each
    // byte, which sets a byte's high bit only when that byte is below 0x20. Each test is exact for
    // whether any byte matches, though not for which one.
    const auto hasZeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const std::uint64_t belowSpace = (word - kOnes * 0x20) & ~word & kHighs;
    return ((word & kHighs) | belowSpace | hasZeroByte(word ^ (kOnes * '"')) |
            hasZeroByte(word ^ (kOnes * '\\'))) == 0;
}

// Where the run of Plain bytes that starts at `at` ends. Most text is Plain,
// so it is looked at sixteen bytes at a time where the processor allows, else
// eight; the last block of a text overlaps bytes already looked at rather
// than going byte by byte.
std::size_t plainRunEnd(std::string_view text, std::size_t at) {
    const char* const bytes = text.data();
    const std::size_t size = text.size();
#if defined(__SSE2__)
    // at is at most size here, so the subtraction cannot wrap.
    if (size - at >= 16) {
        const __m128i space = _mm_set1_epi8(0x20);
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        // The special bytes of the 16 from `from` as bits.
        const auto specialBits = [&](std::size_t from) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
            // Compared as signed bytes, those from 0x80 up are below 0x20 too.
            const __m128i special = _mm_or_si128(
                _mm_cmplt_epi8(block, space),
                _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)));
            return static_cast<unsigned>(_mm_movemask_epi8(special));
        };
        for (; at + 16 <= size; at += 16) {
            // countr_zero of the mask gives the offset of the first special byte within the block.
            if (const unsigned bits = specialBits(at)) return at + std::countr_zero(bits);
        }
        // The bytes from at to the end were a whole number of plain blocks.
        if (at == size) return at;
        // Fewer than 16 bytes remain, so the last 16 of the text are loaded again. The overlap
        // lies in bytes already found plain, so any special bit is at or after at. For example,
        // with size 20 and at 16, the block starts at 4, and a special byte at 18 gives 4 + 14 =
        // 18.
        const unsigned bits = specialBits(size - 16);
        return bits == 0 ? size : size - 16 + std::countr_zero(bits);
    }
#endif
    std::uint64_t word = 0;
    const auto plainWord = [&](std::size_t from) {
        // Copied with memcpy because the bytes need not be aligned for a 64-bit load.
        std::memcpy(&word, bytes + from, 8);
        return allPlain(word);
    };
    if (size - at >= 8) {
        while (at + 8 <= size && plainWord(at)) at += 8;
        // A short tail is tested by reloading the last eight bytes. If a word failed, or the tail
        // is not all plain, the byte loop below finds the exact position, at most eight bytes on.
        if (at == size || (at + 8 > size && plainWord(size - 8))) return size;
    }
    // Also the whole scan for texts shorter than eight bytes from at.
    while (at < size && kByteKinds[static_cast<unsigned char>(bytes[at])] == ByteKind::Plain) {
        ++at;
    }
    return at;
}

template <class Out>
void appendEscaped(Out& out, std::string_view text) {
    // runStart is the first byte not yet written to out.
    std::size_t runStart = 0;
    std::size_t at = 0;
    // Bytes that need nothing are copied in runs, not one by one.
    while ((at = plainRunEnd(text, at)) < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (kByteKinds[c] == ByteKind::MultiByte) {
            std::size_t badLength = 0;
            // Gives the length of a valid sequence at at, or 0. When it gives 0, badLength is the
            // number of bytes that one replacement character stands for.
            const std::size_t length = utf8SequenceLength(text, at, &badLength);
            // A valid sequence other than the byte order mark stays in the pending run and is
            // copied with it later.
            if (length != 0 && text.substr(at, length) != kByteOrderMark) {
                at += length;
                continue;
            }
            out.put(text.substr(runStart, at - runStart));
            if (length != 0) {
                // Qt's parser drops a raw U+FEFF at the start of a string.
                out.put("\\ufeff");
                at += length;
            } else {
                out.put(kReplacementCharacter);
                at += badLength;
            }
        } else {
            out.put(text.substr(runStart, at - runStart));
            appendAsciiEscape(out, c);
            ++at;
        }
        // The escaped or replaced bytes are already written, so the next run starts after them.
        runStart = at;
    }
    // Writes the last run, which is the whole text when nothing needed escaping.
    out.put(text.substr(runStart, at - runStart));
}

// The shortest text that reads back to the same double, so a time written
// here and fed back in names the same instant.
void writeJsonShortest(std::string& out, double value) {
    char buffer[32];
    // With no format argument, to_chars gives the shortest form that reads back to the same
    // double. 32 bytes hold any double in this form.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, written.ptr);
}

void writeMessageTail(std::string& out, std::string_view message) {
    // An empty message adds no message key at all.
    if (!message.empty()) {
        out += ",\"message\":";
        writeJsonString(out, message);
    }
    out += '}';
}

const char* playbackStatusWord(PlaybackStatus status) {
    switch (status) {
        case PlaybackStatus::Stopped:
            return "stopped";
        case PlaybackStatus::Playing:
            return "playing";
        case PlaybackStatus::Paused:
            return "paused";
    }
    // Reached only for a value outside the three listed ones.
    return "unknown";
}

template <typename Records, typename WriteRecord>
void writeCutList(std::string& out, const Records& records, WriteRecord writeRecord) {
    out += '[';
    // At most kStateListLimit records are written. writeStateJson reports the cut in its truncated
    // object.
    const std::size_t written = std::min(records.size(), kStateListLimit);
    for (std::size_t i = 0; i < written; ++i) {
        if (i != 0) out += ',';
        writeRecord(out, records[i]);
    }
    out += ']';
}

// The opening of a queue or history entry, up to its singer's name.
void writePerformanceHead(std::string& out, std::uint32_t id, std::uint32_t singerId,
                          std::string_view singer) {
    out += "{\"id\":";
    writeJsonUnsigned(out, id);
    out += ",\"singerId\":";
    writeJsonUnsigned(out, singerId);
    out += ",\"singer\":";
    writeJsonString(out, singer);
}

const char* boolWord(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string escapeJsonUtf8(std::string_view text) {
    std::string out;
    // The extra 8 bytes leave room for a few escapes; longer output grows the string.
    out.reserve(text.size() + 8);
    StringOut sink{out};
    appendEscaped(sink, text);
    return out;
}

void writeJsonString(std::string& out, std::string_view text) {
    out += '"';
    StringOut sink{out};
    appendEscaped(sink, text);
    out += '"';
}

// The buffer must hold two quotes plus the most escaped bytes per input byte. Returns one past the
// closing quote, so the next write can continue there.
char* writeJsonString(char* out, std::string_view text) {
    BufferOut sink{out};
    *sink.at++ = '"';
    appendEscaped(sink, text);
    *sink.at++ = '"';
    return sink.at;
}

void writeJsonUnsigned(std::string& out, std::uint64_t value) {
    // 24 bytes hold the 20 digits of the largest uint64.
    char buffer[24];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, written.ptr);
}

void writeJsonGeneral6(std::string& out, double value) {
    char buffer[32];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    out.append(buffer, written.ptr);
}

void writeSongJson(std::string& out, const Song& song) {
    out += "{\"id\":";
    writeJsonUnsigned(out, song.id);
    out += ",\"path\":";
    writeJsonString(out, song.path);
    out += ",\"title\":";
    writeJsonString(out, song.title);
    out += ",\"artist\":";
    writeJsonString(out, song.artist);
    out += ",\"format\":";
    writeJsonString(out, song.format);
    out += ",\"cdgPath\":";
    writeJsonString(out, song.cdgPath);
    out += '}';
}

void writeQueueEntryJson(std::string& out, const QueueEntry& entry) {
    writePerformanceHead(out, entry.id, entry.singerId, entry.singer);
    out += ",\"song\":";
    writeSongJson(out, entry.song);
    out += '}';
}

void writeHistoryEntryJson(std::string& out, const HistoryEntry& entry) {
    writePerformanceHead(out, entry.id, entry.singerId, entry.singer);
    out += ",\"playedAt\":";
    writeJsonShortest(out, entry.playedAt);
    out += ",\"song\":";
    writeSongJson(out, entry.song);
    out += '}';
}

void writeSingerJson(std::string& out, const Singer& singer) {
    out += "{\"id\":";
    writeJsonUnsigned(out, singer.id);
    out += ",\"name\":";
    writeJsonString(out, singer.name);
    out += '}';
}

void addResultField(OperationResult& result, std::string key, std::string value) {
    // try_emplace keeps the first value stored under a key. For example, makeOkIdResult with the
    // key "message" would keep the message, not the digits.
    result.fields.try_emplace(std::move(key), std::move(value));
}

OperationResult makeOkResult(std::string_view message) {
    OperationResult result;
    result.message = message;
    // An empty message adds no field here, whereas makeErrorResult always adds one.
    if (!message.empty()) addResultField(result, "message", std::string(message));
    return result;
}

OperationResult makeErrorResult(std::int32_t httpStatus, std::string_view message) {
    OperationResult result;
    result.httpStatus = httpStatus;
    result.status = "error";
    result.message = message;
    addResultField(result, "message", std::string(message));
    result.json = "{\"status\":\"error\",\"message\":";
    writeJsonString(result.json, message);
    result.json += '}';
    return result;
}

OperationResult makeOkIdResult(std::string_view key, std::uint32_t value,
                               std::string_view message) {
    OperationResult result = makeOkResult(message);
    std::string digits;
    // The digits are written once and used for both the field and the json.
    writeJsonUnsigned(digits, value);
    addResultField(result, std::string(key), digits);
    result.json = "{\"status\":\"ok\",";
    writeJsonString(result.json, key);
    result.json += ':';
    result.json += digits;
    writeMessageTail(result.json, message);
    return result;
}

OperationResult makeChangedResult(bool changed, std::string_view message) {
    OperationResult result = makeOkResult(message);
    addResultField(result, "changed", changed ? "true" : "false");
    result.json =
        changed ? "{\"status\":\"ok\",\"changed\":true" : "{\"status\":\"ok\",\"changed\":false";
    writeMessageTail(result.json, message);
    return result;
}

OperationResult makeSearchResult(std::span<const Song> songs, std::span<const std::size_t> found) {
    OperationResult result = makeOkResult("Search completed");
    std::string count;
    writeJsonUnsigned(count, found.size());
    addResultField(result, "count", count);
    result.json = "{\"status\":\"ok\",\"count\":";
    result.json += count;
    result.json += ",\"results\":[";
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (i != 0) result.json += ',';
        // Each entry of found is an index into songs and must be below songs.size().
        writeSongJson(result.json, songs[found[i]]);
    }
    result.json += "]}";
    return result;
}

OperationResult writeStateJson(const EventModel& model, const OperatorHistory* history) {
    OperationResult result = makeOkResult("State captured");
    const auto songs = model.songs();
    const auto singers = model.singers();
    const auto& queue = model.queue();
    const auto& finished = model.history();
    // Computed once and used for both the field and the json.
    const char* status = playbackStatusWord(model.playbackStatus());
    // The fields carry the full sizes, not the capped counts written in the lists.
    addResultField(result, "songCount", std::to_string(songs.size()));
    addResultField(result, "singerCount", std::to_string(singers.size()));
    addResultField(result, "queueCount", std::to_string(queue.size()));
    addResultField(result, "historyCount", std::to_string(finished.size()));
    addResultField(result, "playbackStatus", status);
    if (history != nullptr) {
        addResultField(result, "undoCount", std::to_string(history->undoCount()));
        addResultField(result, "redoCount", std::to_string(history->redoCount()));
    }

    std::string& out = result.json;
    out = "{\"status\":\"ok\",\"playback\":{\"status\":\"";
    out += status;
    out += "\",\"musicVolume\":";
    writeJsonGeneral6(out, model.musicVolume());
    out += "},\"library\":{\"songCount\":";
    writeJsonUnsigned(out, songs.size());
    out += "},\"singers\":";
    writeCutList(out, singers, writeSingerJson);
    out += ",\"queue\":";
    writeCutList(out, queue, writeQueueEntryJson);
    out += ",\"current\":";
    // Written in full and never capped; without a current entry it becomes null.
    if (model.current()) {
        writeQueueEntryJson(out, *model.current());
    } else {
        out += "null";
    }
    out += ",\"history\":";
    writeCutList(out, finished, writeHistoryEntryJson);
    out += ",\"truncated\":{\"singers\":";
    // True only when the list has strictly more than the limit, so a list of exactly
    // kStateListLimit is complete.
    out += boolWord(singers.size() > kStateListLimit);
    out += ",\"queue\":";
    out += boolWord(queue.size() > kStateListLimit);
    out += ",\"history\":";
    out += boolWord(finished.size() > kStateListLimit);
    out += '}';
    // The operatorHistory object appears only when a history is given, matching the undoCount and
    // redoCount fields above.
    if (history != nullptr) {
        out += ",\"operatorHistory\":{\"undoCount\":";
        writeJsonUnsigned(out, history->undoCount());
        out += ",\"redoCount\":";
        writeJsonUnsigned(out, history->redoCount());
        out += ",\"transactionOpen\":";
        out += boolWord(history->isTransactionOpen());
        out += ",\"deltaBytes\":";
        writeJsonUnsigned(out, history->deltaBytes());
        out += ",\"residentBytes\":";
        writeJsonUnsigned(out, history->residentBytes());
        out += '}';
    }
    out += '}';
    return result;
}

}  // namespace jexo::core
