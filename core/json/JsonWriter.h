#pragma once

// The core's JSON: compact UTF-8 with no white space between tokens and every
// object's keys in a fixed order. Numbers are written independently of the
// process locale.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base/Records.h"
#include "core/event/EventModel.h"
#include "core/event/OperatorHistory.h"
#include "core/json/OperationResult.h"

namespace jexo::core {

// `text` escaped for use inside a JSON string (without the quotes): '"' and '\'
// get a backslash, 0x08, 0x09, 0x0A, 0x0C and 0x0D become \b \t \n \f \r, other
// bytes below 0x20 become \u00xx with lower-case hex digits, and U+FEFF becomes
// \ufeff (a JSON reader may take it raw for a byte-order mark and drop it).
// Every other byte of valid UTF-8, 0x7F included, is copied unchanged. Each malformed sequence
// (the longest start of a sequence that cannot be completed, or a stray byte)
// becomes U+FFFD, so the result is always valid UTF-8.
std::string escapeJsonUtf8(std::string_view text);

// Appends `text` escaped as above between double quotes.
void writeJsonString(std::string& out, std::string_view text);

// The most bytes one byte of text takes once escaped (a control byte's \u00xx).
inline constexpr std::size_t kJsonEscapedBytesPerByte = 6;
// writeJsonString into the buffer at `out`, which must have room for
// kJsonEscapedBytesPerByte * text.size() + 2 bytes; answers the end of what
// it wrote.
char* writeJsonString(char* out, std::string_view text);

// Appends {"id","path","title","artist","format","cdgPath"}.
void writeSongJson(std::string& out, const Song& song);
// Appends {"id","singerId","singer","song"}; also used for the current performance.
void writeQueueEntryJson(std::string& out, const QueueEntry& entry);
// Appends {"id","singerId","singer","playedAt","song"}. playedAt is written as
// the shortest decimal text that reads back to the same double.
void writeHistoryEntryJson(std::string& out, const HistoryEntry& entry);
// Appends {"id","name"}.
void writeSingerJson(std::string& out, const Singer& singer);

// Appends `value` as printf's "%g" writes it in the C locale: six significant
// digits, trailing zeros dropped (0.85, 1, 1e-05).
void writeJsonGeneral6(std::string& out, double value);
// Appends the decimal digits of `value`.
void writeJsonUnsigned(std::string& out, std::uint64_t value);

// Adds `key` to the result's fields unless the key is already there.
void addResultField(OperationResult& result, std::string key, std::string value);

// status "ok" with `message`; the "message" field when the message is not
// empty; json left empty for the caller to write.
OperationResult makeOkResult(std::string_view message);
// status "error" with `httpStatus` and `message`; the "message" field always;
// json {"status":"error","message":...}.
OperationResult makeErrorResult(std::int32_t httpStatus, std::string_view message);
// As makeOkResult plus the field `key`; json {"status":"ok","<key>":value} with
// ,"message":... before the closing brace when the message is not empty.
OperationResult makeOkIdResult(std::string_view key, std::uint32_t value, std::string_view message);
// As makeOkResult plus the field "changed"; json {"status":"ok","changed":bool}
// with ,"message":... before the closing brace when the message is not empty.
OperationResult makeChangedResult(bool changed, std::string_view message);
// The "search" answer, message "Search completed": the field "count" and json
// {"status":"ok","count":n,"results":[songs in order]}, the results being the
// songs of `songs` at the positions `found`, each of which must lie inside it.
OperationResult makeSearchResult(std::span<const Song> songs, std::span<const std::size_t> found);

// Lists longer than this are cut in the state document.
inline constexpr std::size_t kStateListLimit = 1000;

// The "state" answer, message "State captured": the fields "songCount",
// "singerCount", "queueCount", "historyCount" (full counts) and
// "playbackStatus", plus "undoCount" and "redoCount" when `history` is given;
// json {"status":"ok","playback":{"status","musicVolume"},"library":{"songCount"},
// "singers":[...],"queue":[...],"current":entry or null,"history":[...],
// "truncated":{"singers","queue","history"}} followed, when `history` is given,
// by "operatorHistory":{"undoCount","redoCount","transactionOpen","deltaBytes",
// "residentBytes"}. Each list holds its first kStateListLimit elements (the
// history is oldest first) and its truncated flag tells whether it held more.
OperationResult writeStateJson(const EventModel& model, const OperatorHistory* history);

}  // namespace jexo::core
