// The remote queue server's requests as they reach the UI thread: library
// search, JSON operations and song requests.

#include <QJsonObject>
#include <QPointer>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "core/json/JsonOperations.h"
#include "core/json/JsonWriter.h"
#include "core/search/SongSearch.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/SelectionIds.h"
#include "platform/qt/remote/RemoteQueueController.h"
#include "platform/qt/remote/RemoteSearch.h"
#include "platform/qt/store/PlatformJson.h"

namespace jexo::desktop {
namespace {

using jexo::core::RemoteJsonReply;
using jexo::core::RemotePeer;

struct Outcome {
    std::int32_t httpStatus;
    const char* code;
    const char* message;
    const char* logStatus;
};

const Outcome kQueued{200, "queued", "Song queued", "Queued"};
const Outcome kEventLocked{503, "event_unavailable",
                           "The saved event must be recovered before remote queue changes",
                           "Failed"};
const Outcome kLibraryRefreshing{503, "event_unavailable", "The media library is refreshing",
                                 "Failed"};
const Outcome kNoMediaFolder{503, "event_unavailable", "A media folder must be loaded first",
                             "Failed"};
const Outcome kNotFound{404, "not_found", "That song is no longer available", "Failed"};
const Outcome kDuplicate{409, "duplicate", "That song is already queued or playing", "Failed"};
const Outcome kNoBoundary{503, "history_unavailable",
                          "Could not establish a safe event-change boundary", "Failed"};
const Outcome kRefused{409, "failed", "Could not queue that song", "Failed"};
const Outcome kNotSaved{503, "not_saved", kRemoteNotSavedMessage, "Failed"};
const Outcome kKeptUnsaved{503, "not_saved_kept", kRemoteKeptUnsavedMessage, "Queued"};
// What a read of the event is told when the saves before it do not end.
constexpr const char* kStateNotSavedMessage =
    "Jexo could not save the event yet. Please ask the host.";

using jexo::core::SaveOutcome;
using jexo::core::SaveWait;

// The string member `name`: nothing when absent; throws when it holds
// another type.
std::optional<QString> optionalString(const QJsonObject& object, const QString& name) {
    if (!object.contains(name)) return std::nullopt;
    if (!object.value(name).isString()) throw JsonTypeError(name);
    return object.value(name).toString();
}

QJsonObject requireObject(const std::string& body) {
    std::optional<QJsonObject> object = parseJsonObjectDocument(body);
    if (!object) throw std::invalid_argument("Request body is not a JSON object");
    return std::move(*object);
}

// Operations that only read the event: nothing to refresh or save after them.
bool onlyReads(const std::string& operation) {
    return operation == "state" || operation == "operations" || operation == "search";
}

RemoteJsonReply operationReply(const jexo::core::OperationResult& result) {
    return {static_cast<std::uint32_t>(result.httpStatus), result.json};
}

RemoteJsonReply errorReply(std::uint32_t status, const char* message) {
    return {status, jexo::core::remoteErrorBody(message)};
}

// The "search" operation over the library as the operator's search and the
// phones' read it: its parameters are read here, on the UI thread, and its
// songs found and its answer written on the connection's thread, through the
// library's folded file names and word cache. A search of half a million
// songs would otherwise hold the window for a frame or more.
RemoteJsonReply searchOperationReply(RemoteSearchLibrary library,
                                     const jexo::core::OperationParameters& parameters) {
    jexo::core::SearchOperation search;
    try {
        search = jexo::core::readSearchOperation(parameters);
    } catch (const std::invalid_argument& error) {
        return operationReply(jexo::core::makeErrorResult(400, error.what()));
    }
    RemoteJsonReply reply;
    reply.makeBody = [library = std::move(library), search = std::move(search)] {
        const std::vector<std::size_t> found =
            findLibrarySongs(library, jexo::core::normalizeSearchQuery(search.query), search.limit);
        const std::span<const jexo::core::Song> songs =
            library.songs ? std::span<const jexo::core::Song>(*library.songs)
                          : std::span<const jexo::core::Song>();
        return jexo::core::makeSearchResult(songs, found).json;
    };
    return reply;
}

// Saves the event after a request that changed nothing; what a reply thread
// calls to wait until the files are written, so that the state its answer
// speaks of is on disk. The answer holds whatever the save does, so it goes
// when the wait ends first.
std::function<SaveOutcome(const SaveWait&)> saveForReply(EventSession& session) {
    auto written = std::make_shared<jexo::core::SaveSignal>();
    session.recovery().saveAfterAction([written](bool) { written->raise(); });
    return [written](const SaveWait& wait) {
        written->waitFor(wait);
        return wait.stop.stop_requested() ? SaveOutcome::Stopped : SaveOutcome::Saved;
    };
}

// A tool's answer for a change the event keeps though it is not saved.
std::string keptUnsavedBody() {
    return std::string("{\"status\":\"") + kKeptUnsaved.code + "\",\"message\":\"" +
           kKeptUnsaved.message + "\"}";
}

// A reply that shows the event as it is: told once the saves before it are
// written, read again when a change it shows is taken back, and refused when
// the saves do not end.
RemoteJsonReply showingEvent(RemoteJsonReply reply, const EventSession& session) {
    reply.waitUntilSaved = session.recovery().waitForSavesHandedOver();
    reply.showsEvent = true;
    reply.notKeptBody = jexo::core::remoteErrorBody(kStateNotSavedMessage);
    reply.keptBody = reply.notKeptBody;
    return reply;
}

// The queue route's body: the result code, the request's id and the message.
std::string queueReplyBody(const QString& code, const std::string& requestId,
                           const QString& message) {
    std::string reply = "{\"status\":\"";
    appendRemoteJsonText(reply, toUtf8Text(code));
    reply += "\",\"requestId\":\"";
    appendRemoteJsonText(reply, requestId);
    reply += "\",\"message\":\"";
    appendRemoteJsonText(reply, toUtf8Text(message));
    reply += "\"}";
    return reply;
}

// Whether the singer has a queue entry other than `exceptEntryId`, or is on
// stage.
bool hasSomethingQueuedOrOnStage(const jexo::core::EventModel& model, std::uint32_t singerId,
                                 std::uint32_t exceptEntryId = 0) {
    if (model.current() && model.current()->singerId == singerId) return true;
    return std::any_of(model.queue().begin(), model.queue().end(),
                       [&](const jexo::core::QueueEntry& entry) {
                           return entry.singerId == singerId && entry.id != exceptEntryId;
                       });
}

// The id an operation's answer gives under `key`; 0 when it gives none.
std::uint32_t answeredId(const jexo::core::OperationResult& result, const std::string& key) {
    const auto found = result.fields.find(key);
    std::uint32_t id = 0;
    if (found != result.fields.end()) {
        const std::string& digits = found->second;
        std::from_chars(digits.data(), digits.data() + digits.size(), id);
    }
    return id;
}

}  // namespace

struct RemoteQueueController::OperationChange {
    // The library and the records before the operation and after it.
    std::uint64_t libraryBefore = 0;
    std::uint64_t libraryAfter = 0;
    jexo::core::SharedEventRecords before;
    jexo::core::SharedEventRecords after;
    // The singer add_singer added; 0: none.
    std::uint32_t addedSingerId = 0;
    // The song enqueue or enqueue_for_singer queued; entryId 0: none. Taken
    // back only with the singer enqueue added for it, which a tool's retry
    // would add again.
    QueuedSong queued;
};

void RemoteQueueController::refreshListsKeepingSelection() {
    // A guest's or a tool's request must not change what the operator's next
    // command acts on: the rotation stays on the same singer wherever its row
    // now is.
    deps_.refreshLists(selection_.selectedSingerId());
}

std::function<std::string()> RemoteQueueController::handleSearchRequest(const QString& text,
                                                                        std::int32_t limit) {
    std::string query = toUtf8Text(remoteSearchText(text));
    const std::int32_t clamped = clampRemoteSearchLimit(limit);
    return [library = deps_.library(), query = std::move(query), clamped] {
        return remoteSearchJson(library, query, clamped, remoteRequestId());
    };
}

RemoteJsonReply RemoteQueueController::handleOperationRequest(const std::string& body,
                                                              const RemotePeer& peer) {
    const QJsonObject object = requireObject(body);
    std::optional<QString> name = optionalString(object, QStringLiteral("operation"));
    if (!name) name = optionalString(object, QStringLiteral("name"));
    const QString operation = trimAndLimit512(name.value_or(QString()));
    if (operation.isEmpty()) return errorReply(400, "Missing operation");

    jexo::core::OperationRequest request;
    request.operation = toUtf8Text(operation);
    const bool reads = onlyReads(request.operation);
    if (!reads) {
        // Phones reach the server from the whole network; only a tool on
        // this machine may change the event through the operation interface.
        if (!peer.loopback) return errorReply(403, "Request refused");
        // Refused as the edit guard refuses the operator: a locked event is
        // never saved, and a folder change is about to swap the library.
        if (session_.editsLocked()) return errorReply(503, kEventLocked.message);
        if (session_.folderChangeRunning()) return errorReply(503, kLibraryRefreshing.message);
    }
    const QJsonValue nested = object.value(QStringLiteral("parameters"));
    request.parameters = nested.isObject() ? readOperationParameters(nested.toObject(), false)
                                           : readOperationParameters(object, true);
    if (request.operation == "search") {
        return searchOperationReply(deps_.library(), request.parameters);
    }

    // What the operation found, to go back to should its save fail; the
    // queue and the history are shared, not copied.
    jexo::core::EventModel& model = session_.model();
    OperationChange change;
    if (!reads) {
        change.libraryBefore = model.libraryRevision();
        change.before = model.shareRecords();
        change.queued.historyFrom = model.nextHistoryEntryId();
    }
    const jexo::core::OperationResult result = session_.runJsonOperation(request);
    if (result.status == "ok" && !reads) {
        change.libraryAfter = model.libraryRevision();
        // Most operations leave the library as it was, and with it every
        // search's rows.
        if (change.libraryAfter != change.libraryBefore) deps_.refreshLibrarySearch();
        refreshListsKeepingSelection();
        change.after = model.shareRecords();
        if (request.operation == "add_singer") {
            change.addedSingerId = answeredId(result, "singerId");
        } else if (request.operation == "enqueue" || request.operation == "enqueue_for_singer") {
            change.queued.entryId = answeredId(result, "queueId");
            for (const jexo::core::QueueEntry& entry : model.queue()) {
                if (entry.id != change.queued.entryId) continue;
                change.queued.singerId = entry.singerId;
                change.queued.songId = entry.song.id;
            }
            const bool singerIsNew =
                std::none_of(change.before.singers.begin(), change.before.singers.end(),
                             [&](const jexo::core::Singer& singer) {
                                 return singer.id == change.queued.singerId;
                             });
            if (singerIsNew) change.queued.addedSingerId = change.queued.singerId;
        }
        RemoteJsonReply reply = operationReply(result);
        reply.waitUntilSaved = session_.recovery().saveAfterRequest(
            [self = QPointer<RemoteQueueController>(this), change = std::move(change)] {
                return self && self->takeBackOperation(change);
            });
        reply.notKeptStatus = static_cast<std::uint32_t>(kNotSaved.httpStatus);
        reply.notKeptBody = jexo::core::remoteErrorBody(kNotSaved.message);
        reply.keptStatus = static_cast<std::uint32_t>(kKeptUnsaved.httpStatus);
        reply.keptBody = keptUnsavedBody();
        return reply;
    }
    RemoteJsonReply reply = operationReply(result);
    if (request.operation == "state") return showingEvent(std::move(reply), session_);
    return reply;
}

RemoteJsonReply RemoteQueueController::handleQueueRequest(const std::string& body) {
    const QJsonObject object = requireObject(body);
    std::optional<QString> singer = optionalString(object, QStringLiteral("singer"));
    if (!singer) singer = optionalString(object, QStringLiteral("requestedBy"));
    const QString name = trimAndLimit512(singer.value_or(QStringLiteral("Remote")));

    // A number that is not a whole, non-negative 32-bit value names no song.
    const double number = jsonGetNumber(object, QStringLiteral("songId"), 0.0);
    const std::uint32_t songId =
        isInt32Number(number) && number >= 0 ? static_cast<std::uint32_t>(number) : 0;

    const std::string requestId = remoteRequestId();
    RemoteQueueResult result = acceptQueueRequest(name, songId);

    RemoteJsonReply reply{static_cast<std::uint32_t>(result.httpStatus),
                          queueReplyBody(result.code, requestId, result.message),
                          std::move(result.waitUntilSaved)};
    reply.notKeptStatus = static_cast<std::uint32_t>(kNotSaved.httpStatus);
    reply.notKeptBody = queueReplyBody(QString::fromLatin1(kNotSaved.code), requestId,
                                       QString::fromLatin1(kNotSaved.message));
    reply.keptStatus = static_cast<std::uint32_t>(kKeptUnsaved.httpStatus);
    reply.keptBody = queueReplyBody(QString::fromLatin1(kKeptUnsaved.code), requestId,
                                    QString::fromLatin1(kKeptUnsaved.message));
    return reply;
}

RemoteQueueResult RemoteQueueController::acceptQueueRequest(const QString& singer,
                                                            std::uint32_t songId) {
    RemoteQueueRequestRecord record;
    record.status = QStringLiteral("Pending");
    record.singer = trimAndLimit512(singer);
    if (record.singer.isEmpty()) record.singer = QStringLiteral("Remote");
    record.songId = songId;

    std::uint64_t recordNumber = 0;
    const auto finish = [&](const Outcome& outcome) {
        record.status = QString::fromLatin1(outcome.logStatus);
        record.message = QString::fromLatin1(outcome.message);
        recordNumber = recordRequest(record);
        return RemoteQueueResult{outcome.httpStatus, QString::fromLatin1(outcome.code),
                                 QString::fromLatin1(outcome.message)};
    };

    if (session_.editsLocked()) return finish(kEventLocked);
    if (session_.folderChangeRunning()) return finish(kLibraryRefreshing);
    if (session_.mediaFolder().empty()) return finish(kNoMediaFolder);

    jexo::core::EventModel& model = session_.model();
    const jexo::core::Song* song = model.findSong(songId);
    if (song == nullptr) {
        record.title = QStringLiteral("Unknown");
        return finish(kNotFound);
    }
    record.title = QString::fromUtf8(song->title);
    record.artist = QString::fromUtf8(song->artist);

    if (!deps_.duplicatesAllowed()) {
        bool taken = model.current() && model.current()->song.id == songId;
        for (const jexo::core::QueueEntry& entry : model.queue()) {
            taken = taken || entry.song.id == songId;
        }
        if (taken) return finish(kDuplicate);
    }

    UndoBoundary boundary =
        session_.beginUndoBoundary(QStringLiteral("accept remote queue request"));
    if (!boundary) return finish(kNoBoundary);

    std::uint32_t singerId = 0;
    for (const jexo::core::Singer& existing : model.singers()) {
        if (QString::fromUtf8(existing.name).compare(record.singer, Qt::CaseInsensitive) == 0) {
            singerId = existing.id;
            break;
        }
    }
    const bool created = singerId == 0;
    if (created) singerId = model.addSinger(toUtf8Text(record.singer));
    const std::uint32_t historyFrom = model.nextHistoryEntryId();

    const Outcome* outcome = &kRefused;
    const std::uint32_t entryId = singerId != 0 ? model.enqueueForSinger(songId, singerId) : 0;
    if (entryId != 0) {
        session_.commitUndoBoundary(std::move(boundary));
        // A guest's request is not the operator's to undo: undoing past it
        // would take back a song the guest was told is queued.
        session_.resetHistory();
        outcome = &kQueued;
    } else {
        if (created && singerId != 0) model.deleteSinger(singerId);
        session_.commitUndoBoundary(std::move(boundary));
    }

    RemoteQueueResult result = finish(*outcome);
    refreshListsKeepingSelection();
    if (outcome != &kQueued) {
        result.waitUntilSaved = saveForReply(session_);
        return result;
    }
    // The guest hears "queued" only once the song is on disk; a song that
    // cannot be saved is not kept either.
    const QueuedSong queued{entryId, singerId, songId, created ? singerId : 0, historyFrom};
    result.waitUntilSaved = session_.recovery().saveAfterRequest(
        [self = QPointer<RemoteQueueController>(this), queued, recordNumber] {
            return self && self->takeBackQueuedSong(queued, recordNumber);
        });
    return result;
}

bool RemoteQueueController::takeQueuedSongOut(jexo::core::EventModel& model, const QueuedSong& song,
                                              bool whole) {
    // A song that reached the stage since is the host's now: the current
    // performance, or, once it has left the queue, a performance of it in the
    // history, under whichever singer the host moved it to.
    const auto reachedStage = [&] {
        if (model.current() && model.current()->id == song.entryId) return true;
        const auto& queue = model.queue();
        if (std::any_of(queue.begin(), queue.end(), [&](const jexo::core::QueueEntry& entry) {
                return entry.id == song.entryId;
            })) {
            return false;
        }
        const auto& history = model.history();
        return std::any_of(history.begin(), history.end(),
                           [&](const jexo::core::HistoryEntry& entry) {
                               return entry.id >= song.historyFrom && entry.song.id == song.songId;
                           });
    };
    if (reachedStage()) return false;
    const std::uint32_t added = song.addedSingerId;
    if (whole && added != 0 && hasSomethingQueuedOrOnStage(model, added, song.entryId)) {
        return false;
    }
    model.removeQueuedEntry(song.entryId);
    if (added != 0 && model.findSinger(added) != nullptr &&
        !hasSomethingQueuedOrOnStage(model, added)) {
        model.deleteSinger(added);
    }
    return true;
}

bool RemoteQueueController::takeBackQueuedSong(const QueuedSong& song, std::uint64_t record) {
    if (!takeQueuedSongOut(session_.model(), song, false)) return false;
    // Like the request, its taking back is not the operator's to undo.
    session_.resetHistory();
    for (RemoteQueueRequestRecord& logged : requestLog_) {
        if (logged.number != record) continue;
        logged.status = QString::fromLatin1(kNotSaved.logStatus);
        logged.message = QString::fromLatin1(kNotSaved.message);
        refreshStatusPanel();
        break;
    }
    refreshListsKeepingSelection();
    return true;
}

bool RemoteQueueController::takeBackOperation(const OperationChange& change) {
    jexo::core::EventModel& model = session_.model();
    // The library it replaced is gone, and with it the songs of the entries
    // the change removed: a change of the library stays.
    if (change.libraryAfter != change.libraryBefore) return false;
    if (change.addedSingerId != 0) {
        // Whatever the host did since, unless they gave the singer a song.
        if (model.findSinger(change.addedSingerId) == nullptr) return true;
        if (hasSomethingQueuedOrOnStage(model, change.addedSingerId)) return false;
        model.deleteSinger(change.addedSingerId);
    } else if (change.queued.entryId != 0) {
        // A retry of enqueue adds a singer again: the song goes back only
        // with the singer it added.
        if (!takeQueuedSongOut(model, change.queued, true)) return false;
    } else {
        if (change.before == change.after) return true;
        // A change made since would be lost with the operation's: the event
        // then keeps both.
        if (!(model.shareRecords() == change.after)) return false;
        jexo::core::EventModelRecords records;
        // Ids are never given twice: the counters stay where they are.
        records.nextSingerId = model.nextSingerId();
        records.nextQueueEntryId = model.nextQueueEntryId();
        records.nextHistoryEntryId = model.nextHistoryEntryId();
        records.singers = change.before.singers;
        records.queue = change.before.queue.toVector();
        records.current = change.before.current;
        records.history = change.before.history.toVector();
        records.playbackStatus = change.before.playbackStatus;
        records.musicVolume = change.before.musicVolume;
        if (!model.restoreRecords(std::move(records))) return false;
    }
    // The operation's undo steps went with it.
    session_.resetHistory();
    refreshListsKeepingSelection();
    return true;
}

// ---- RouteBackend. ----

RemoteJsonReply RemoteQueueController::state() {
    jexo::core::OperationRequest request;
    request.operation = "state";
    return showingEvent(operationReply(session_.runJsonOperation(request)), session_);
}

RemoteJsonReply RemoteQueueController::operations() {
    jexo::core::OperationRequest request;
    request.operation = "operations";
    return operationReply(session_.runJsonOperation(request));
}

RemoteJsonReply RemoteQueueController::operation(const std::string& body, const RemotePeer& peer) {
    return handleOperationRequest(body, peer);
}

std::function<std::string()> RemoteQueueController::search(const std::string& text,
                                                           std::int32_t limit) {
    return handleSearchRequest(fromUtf8Text(text), limit);
}

RemoteJsonReply RemoteQueueController::queue(const std::string& body) {
    return handleQueueRequest(body);
}

}  // namespace jexo::desktop
