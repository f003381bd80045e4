/*
 * Maps operation names to handlers and runs one request against an EventModel, turning every
 * outcome into an OperationResult. executeOperation calls dispatch, which looks the name up in the
 * kOperations table, builds a Context over the model, the optional history and the parameters, and
 * calls the handler. Handlers read their parameters through Context and answer with the result
 * builders from JsonWriter. Changes to singers and queue go through runChange, so with a history
 * each becomes one undoable step. The history rows are found only when a history is given, and
 * rows with a null handler are listed but answered like unknown names.
 */
#include "core/json/JsonOperations.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>

#include "core/json/JsonWriter.h"
#include "core/media/MediaScan.h"
#include "core/search/SongSearch.h"

namespace jexo::core {
namespace {

// Built fresh for each request in dispatch. Its reference members point at the caller's model and
// parameters, so it must not outlive that executeOperation call.
struct Context {
    EventModel& model;
    OperatorHistory* history;
    const OperationParameters& parameters;

    // Each accessor goes through a require function, which throws when the parameter is missing or
    // of the wrong kind. executeOperation turns that exception into a 400 answer.
    const std::string& text(const std::string& name) const {
        return requireStringParameter(parameters, name);
    }
    std::int32_t integer(const std::string& name) const {
        return requireIntegerParameter(parameters, name);
    }
    // Ids are passed on as read: a negative one becomes a value above every
    // id and so names nothing.
    std::uint32_t id(const std::string& name) const {
        return static_cast<std::uint32_t>(integer(name));
    }
    // An absent parameter gives 0, but a present one must still be an integer, or id throws. For
    // example, without beforeSingerId, moveSingerBefore receives 0.
    std::uint32_t optionalId(const std::string& name) const {
        return findParameter(parameters, name) == nullptr ? 0 : id(name);
    }
    double number(const std::string& name) const {
        return requireNumberParameter(parameters, name);
    }
};

using Handler = OperationResult (*)(Context&);

// One row of the dispatch table. A needsHistory row is still listed by listOperationNames, but
// findHandler hides it when no history is given.
struct Operation {
    std::string_view name;
    Handler handler;  // null: listed for discovery only, answered as unknown
    bool needsHistory = false;
};

// One change to what operator undo tracks (singers, queue, current
// performance). The body reads its own parameters, so nothing is read when
// the change does not run.
bool runChange(Context& context, const std::function<bool()>& body) {
    return runInOperatorTransaction(context.model, context.history, body);
}

// An operation whose answer is an id on success: `body` returns the new id.
template <typename Body>
OperationResult idChange(Context& context, std::string_view key, std::string_view added,
                         std::string_view refused, Body body) {
    // Starts at 0, so when the transaction cannot be opened and the body never runs, done is false
    // and the refused answer is given.
    std::uint32_t id = 0;
    const bool done = runChange(context, [&] {
        id = body();
        // An id of 0 counts as failure, so runInOperatorTransaction closes the transaction without
        // a step.
        return id >= 1;
    });
    return done ? makeOkIdResult(key, id, added) : makeChangedResult(false, refused);
}

template <typename Body>
OperationResult flagChange(Context& context, std::string_view message, Body body) {
    // The body's bool serves both as the transaction's success and as the answer's changed flag. A
    // false body, or a commit that stores nothing, answers changed:false with the same message.
    return makeChangedResult(runChange(context, body), message);
}

OperationResult state(Context& context) { return writeStateJson(context.model, context.history); }

OperationResult operations(Context&) {
    OperationResult result = makeOkResult("Operations listed");
    // makeOkResult set only the message and fields. This json is written by hand, and the message
    // is not part of it.
    result.json = "{\"status\":\"ok\",\"operations\":[";
    bool first = true;
    for (const std::string_view name : listOperationNames()) {
        if (!first) result.json += ',';
        first = false;
        writeJsonString(result.json, name);
    }
    result.json += "]}";
    return result;
}

OperationResult addSong(Context& c) {
    // The parameters are read into locals because C++ leaves the order of argument evaluation
    // unspecified. This fixes the order in which they are checked: format, artist, title, then
    // path.
    const std::string& format = c.text("format");
    const std::string& artist = c.text("artist");
    const std::string& title = c.text("title");
    // Not wrapped in runChange, so adding a library song forms no undo step. A 0 id becomes a 400
    // error rather than a changed:false answer.
    const std::uint32_t songId = c.model.addSong(c.text("path"), title, artist, format);
    if (songId == 0) return makeErrorResult(400, "Song was not added");
    return makeOkIdResult("songId", songId, "Song added");
}

// Counts of songs stay far below 2^32: a scan stops at kMaxLibrarySongs.
std::uint32_t songCount(std::size_t count) { return static_cast<std::uint32_t>(count); }

OperationResult scanFolder(Context& c) {
    const std::size_t found = c.model.scanFolderIntoLibrary(c.text("folderPath"));
    // The count of songs found is answered under the key indexed, through the id result builder.
    return makeOkIdResult("indexed", songCount(found), "Folder scanned");
}

OperationResult replaceLibraryFromFolder(Context& c) {
    // The scan finishes before the library is touched, so a scan that throws leaves the old
    // library in place.
    std::vector<Song> songs = scanMediaFolder(c.text("folderPath"));
    // The size is taken before the move, because a moved-from vector's size is unspecified.
    const std::size_t scanned = songs.size();
    c.model.replaceLibrary(std::move(songs));
    return makeOkIdResult("indexed", songCount(scanned), "Library replaced");
}

OperationResult search(Context& c) {
    // Reads limit and query exactly as an off-thread caller would. The indexes in the search
    // result point into this same songs span, which makeSearchResult then reads.
    const SearchOperation search = readSearchOperation(c.parameters);
    const std::span<const Song> songs = c.model.songs();
    return makeSearchResult(songs, searchSongs(songs, search.query, search.limit));
}

OperationResult addSinger(Context& c) {
    return idChange(c, "singerId", "Singer added", "Singer was not added",
                    [&] { return c.model.addSinger(c.text("name")); });
}

OperationResult updateSinger(Context& c) {
    return flagChange(c, "Singer updated", [&] {
        const std::string& name = c.text("name");
        return c.model.renameSinger(c.id("singerId"), name);
    });
}

OperationResult deleteSinger(Context& c) {
    return flagChange(c, "Singer deleted", [&] { return c.model.deleteSinger(c.id("singerId")); });
}

OperationResult moveSingerBefore(Context& c) {
    return flagChange(c, "Singer moved", [&] {
        // beforeSingerId is optional; when it is absent, moveSingerBefore receives 0.
        const std::uint32_t before = c.optionalId("beforeSingerId");
        return c.model.moveSingerBefore(c.id("singerId"), before);
    });
}

OperationResult enqueue(Context& c) {
    return idChange(c, "queueId", "Song queued", "Song was not queued", [&] {
        const std::string& singer = c.text("singer");
        return c.model.enqueue(c.id("songId"), singer);
    });
}

OperationResult enqueueForSinger(Context& c) {
    return idChange(c, "queueId", "Song queued", "Song was not queued", [&] {
        const std::uint32_t singerId = c.id("singerId");
        return c.model.enqueueForSinger(c.id("songId"), singerId);
    });
}

OperationResult removeQueuedEntry(Context& c) {
    return flagChange(c, "Queue entry removed",
                      [&] { return c.model.removeQueuedEntry(c.id("queueEntryId")); });
}

OperationResult moveQueuedEntry(Context& c) {
    return flagChange(c, "Queue entry moved", [&] {
        // The signed direction is passed through unchanged; what its values mean is decided by
        // moveQueuedEntry.
        const std::int32_t direction = c.integer("direction");
        return c.model.moveQueuedEntry(c.id("queueEntryId"), direction);
    });
}

OperationResult moveQueuedEntryToTop(Context& c) {
    return flagChange(c, "Queue entry moved",
                      [&] { return c.model.moveQueuedEntryToTop(c.id("queueEntryId")); });
}

OperationResult moveQueuedEntryToSingerBefore(Context& c) {
    return flagChange(c, "Queue entry reassigned", [&] {
        // The parameters are read in a fixed order: beforeQueueEntryId, singerId, then
        // queueEntryId in the call.
        const std::uint32_t before = c.optionalId("beforeQueueEntryId");
        const std::uint32_t singerId = c.id("singerId");
        return c.model.moveQueuedEntryToSingerBefore(c.id("queueEntryId"), singerId, before);
    });
}

// From here to set_music_volume, handlers call the model directly without runChange. They form no
// operator undo step even when a history is given.
OperationResult activateQueuedEntry(Context& c) {
    return makeChangedResult(c.model.activateQueuedEntry(c.id("queueEntryId")),
                             "Queue entry activated");
}

OperationResult advance(Context& c) {
    return makeChangedResult(c.model.advance(), "Advanced rotation");
}

OperationResult advanceForSinger(Context& c) {
    return makeChangedResult(c.model.advanceForSinger(c.id("singerId")), "Advanced singer");
}

OperationResult previous(Context& c) {
    return makeChangedResult(c.model.previous(), "Restored previous item");
}

OperationResult resetEvent(Context& c) {
    c.model.resetEvent();
    // Clearing the history as well leaves no undo or redo step from before the reset.
    if (c.history != nullptr) c.history->clear();
    return makeChangedResult(true, "Event reset");
}

OperationResult restoreCurrent(Context& c) {
    const std::uint32_t singerId = c.id("singerId");
    return makeChangedResult(c.model.restoreCurrent(c.id("songId"), singerId), "Current restored");
}

OperationResult restoreHistoryEntry(Context& c) {
    // playedAt is a double. writeHistoryEntryJson writes it in shortest round-trip form, so a
    // value taken from a state answer and sent back here is the same number.
    const double playedAt = c.number("playedAt");
    const std::string& singer = c.text("singer");
    const std::int32_t singerId = c.integer("singerId");
    const std::uint32_t songId = c.id("songId");
    return makeChangedResult(c.model.restoreHistoryEntry(songId, singerId, singer, playedAt),
                             "History restored");
}

OperationResult replayHistoryEntry(Context& c) {
    const std::uint32_t singerId = c.id("singerId");
    return makeChangedResult(c.model.replayHistoryEntry(c.id("historyEntryId"), singerId),
                             "History replayed");
}

OperationResult clearCurrent(Context& c) {
    // Answers changed:true whatever the model did, as clear_queue, pause, stop and
    // set_music_volume do.
    c.model.clearCurrent();
    return makeChangedResult(true, "Current cleared");
}

OperationResult clearQueue(Context& c) {
    c.model.clearQueue();
    return makeChangedResult(true, "Queue cleared");
}

OperationResult play(Context& c) {
    // Refused, changing nothing, while there is no current performance.
    return makeChangedResult(c.model.setPlaybackStatus(PlaybackStatus::Playing),
                             "Playback started");
}

OperationResult pause(Context& c) {
    c.model.pausePlayback();
    return makeChangedResult(true, "Playback paused");
}

OperationResult stop(Context& c) {
    // Unlike play, this answers changed:true whatever setPlaybackStatus returns.
    c.model.setPlaybackStatus(PlaybackStatus::Stopped);
    return makeChangedResult(true, "Playback stopped");
}

OperationResult setMusicVolume(Context& c) {
    // The value is passed as read; any range rule is the model's.
    c.model.setMusicVolume(c.number("value"));
    return makeChangedResult(true, "Music volume set");
}

// Handled only when a history is given.
OperationResult historyBegin(Context& c) {
    // c.history is not checked for null, because findHandler returns the history handlers only
    // when a history exists.
    return makeChangedResult(c.history->begin(c.model), "Operator transaction opened");
}

OperationResult historyCommit(Context& c) {
    return makeChangedResult(c.history->commit(c.model), "Operator transaction committed");
}

OperationResult historyCancel(Context& c) {
    // Answers changed:true whatever cancel did.
    c.history->cancel();
    return makeChangedResult(true, "Operator transaction cancelled");
}

OperationResult historyUndo(Context& c) {
    return makeChangedResult(c.history->undo(c.model), "Undo applied");
}

OperationResult historyRedo(Context& c) {
    return makeChangedResult(c.history->redo(c.model), "Redo applied");
}

OperationResult historyClear(Context& c) {
    c.history->clear();
    return makeChangedResult(true, "Operator history cleared");
}

// The order of the rows is the order listOperationNames gives. The size 61 must equal the row
// count; with fewer rows, the remaining ones would be value-initialised with empty names and null
// handlers. When two rows share a name, findHandler uses the first.
constexpr std::array<Operation, 61> kOperations = {{
    {"state", state},
    {"operations", operations},
    {"add_song", addSong},
    {"scan_folder", scanFolder},
    {"replace_library_from_folder", replaceLibraryFromFolder},
    {"search", search},
    {"add_singer", addSinger},
    {"update_singer", updateSinger},
    {"delete_singer", deleteSinger},
    {"move_singer_before", moveSingerBefore},
    {"enqueue", enqueue},
    {"enqueue_for_singer", enqueueForSinger},
    {"remove_queued_entry", removeQueuedEntry},
    {"move_queued_entry", moveQueuedEntry},
    {"move_queued_entry_to_top", moveQueuedEntryToTop},
    {"move_queued_entry_to_singer_before", moveQueuedEntryToSingerBefore},
    {"activate_queued_entry", activateQueuedEntry},
    {"advance", advance},
    {"advance_for_singer", advanceForSinger},
    {"previous", previous},
    {"reset_event", resetEvent},
    {"restore_current", restoreCurrent},
    {"restore_history_entry", restoreHistoryEntry},
    {"replay_history_entry", replayHistoryEntry},
    {"clear_current", clearCurrent},
    {"clear_queue", clearQueue},
    {"play", play},
    {"pause", pause},
    {"stop", stop},
    {"set_music_volume", setMusicVolume},
    {"filler_state", nullptr},
    {"filler_set_mode", nullptr},
    {"filler_set_shuffle", nullptr},
    {"filler_set_volume", nullptr},
    {"filler_set_playlist", nullptr},
    {"filler_add_track", nullptr},
    {"filler_remove_track", nullptr},
    {"filler_move_track", nullptr},
    {"filler_previous_track", nullptr},
    {"filler_next_track", nullptr},
    {"filler_play", nullptr},
    {"filler_pause", nullptr},
    {"filler_toggle", nullptr},
    {"media_set_folder", nullptr},
    {"media_rebuild_library", nullptr},
    {"app_status_message", nullptr},
    {"app_show_window", nullptr},
    {"app_hide_window", nullptr},
    {"app_focus_window", nullptr},
    {"app_open_settings", nullptr},
    {"app_open_library", nullptr},
    {"app_open_diagnostics", nullptr},
    {"app_audience_show", nullptr},
    {"app_audience_toggle_fullscreen", nullptr},
    {"app_audience_next_display", nullptr},
    {"operator_history_begin", historyBegin, true},
    {"operator_history_commit", historyCommit, true},
    {"operator_history_cancel", historyCancel, true},
    {"operator_history_undo", historyUndo, true},
    {"operator_history_redo", historyRedo, true},
    {"operator_history_clear", historyClear, true},
}};

// Built at compile time, so listOperationNames can return a span over static storage without
// allocating.
constexpr std::array<std::string_view, kOperations.size()> kOperationNames = [] {
    std::array<std::string_view, kOperations.size()> names{};
    for (std::size_t i = 0; i < kOperations.size(); ++i) names[i] = kOperations[i].name;
    return names;
}();

// A linear search over the rows, where the first matching name wins. A needsHistory row with no
// history gives null, so dispatch answers it as unknown.
Handler findHandler(std::string_view name, bool haveHistory) {
    for (const Operation& operation : kOperations) {
        if (operation.name == name) {
            return operation.needsHistory && !haveHistory ? nullptr : operation.handler;
        }
    }
    return nullptr;
}

OperationResult dispatch(EventModel& model, OperatorHistory* history,
                         const OperationRequest& request) {
    const Handler handler = findHandler(request.operation, history != nullptr);
    // Unknown names and rows with a null handler get the same 404. Building this message can
    // throw, which executeOperation catches.
    if (handler == nullptr) return makeErrorResult(404, "Unknown operation: " + request.operation);
    Context context{model, history, request.parameters};
    return handler(context);
}

}  // namespace

// The span refers to a static array and stays valid for the whole run of the program.
std::span<const std::string_view> listOperationNames() { return kOperationNames; }

SearchOperation readSearchOperation(const OperationParameters& parameters) {
    constexpr std::int32_t kDefaultLimit = 100;
    constexpr std::int32_t kMaxLimit = 250;
    // Presence is checked first, so a missing limit takes the default while a present non-integer
    // limit still throws.
    const std::int32_t limit = findParameter(parameters, "limit") != nullptr
                                   ? requireIntegerParameter(parameters, "limit")
                                   : kDefaultLimit;
    SearchOperation search;
    search.query = requireStringParameter(parameters, "query");
    // Clamped before widening: for example, 0 and -7 become 1, 500 becomes 250, and 40 stays 40.
    search.limit = static_cast<std::uint64_t>(std::clamp(limit, 1, kMaxLimit));
    return search;
}

bool runInOperatorTransaction(EventModel& model, OperatorHistory* history,
                              const std::function<bool()>& body) {
    // Without a history, the body's own result is passed through and nothing becomes undoable.
    if (history == nullptr) return body();
    // begin refuses while a transaction is open, and then the body does not run.
    if (!history->begin(model)) return false;
    try {
        // The && short-circuits, so commit runs only after a body that returned true.
        if (body() && history->commit(model)) return true;
    } catch (...) {
        // A transaction left open would refuse every later change.
        if (history->isTransactionOpen()) history->cancel();
        throw;
    }
    // Reached when the body returned false or the commit stored nothing. The isTransactionOpen
    // check avoids a second close when the commit has already closed the transaction.
    if (history->isTransactionOpen()) history->cancel();
    return false;
}

OperationResult executeOperation(EventModel& model, OperatorHistory* history,
                                 const OperationRequest& request) {
    try {
        // The inner handlers build error results, which may allocate and throw. The outer try
        // catches that case.
        try {
            return dispatch(model, history, request);
        } catch (const std::exception& error) {
            // Every std::exception, including std::bad_alloc and the parameter errors, becomes a
            // 400 that carries what().
            return makeErrorResult(400, error.what());
        } catch (...) {
            return makeErrorResult(500, "Operation failed");
        }
    } catch (...) {
        // Even the error answer could not be built (memory is exhausted);
        // these few fixed values need no allocation.
        OperationResult failed;
        failed.httpStatus = 500;
        failed.status = "error";
        return failed;
    }
}

}  // namespace jexo::core
