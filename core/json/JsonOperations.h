#pragma once

// The JSON operation interface: a tool names an operation and passes text
// parameters; every call answers an HTTP status and a JSON document. It acts
// directly on one EventModel and keeps no state between calls. Callers run it
// on the thread that owns the model, never concurrently with other changes.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/event/EventModel.h"
#include "core/event/OperatorHistory.h"
#include "core/json/OperationParameters.h"
#include "core/json/OperationResult.h"

namespace jexo::core {

// The names of every operation in their fixed order, the "operations" answer.
// Some are listed for tools to discover but have no handler here: they are
// answered like unknown names.
std::span<const std::string_view> listOperationNames();

// Runs `request` against `model` and returns its answer. With `history`, the
// operator's changes to singers and queue each become one undoable step, and
// the operator_history_* operations are handled; without one they are not.
// Never throws: an unknown or unhandled name gives 404 "Unknown operation:
// <name>"; a standard exception (a parameter error, a library limit, out of
// memory) gives 400 with the exception's text; anything else 500 "Operation
// failed". Changes made before a failure stay; only a transaction opened for
// the failed operation is cancelled.
OperationResult executeOperation(EventModel& model, OperatorHistory* history,
                                 const OperationRequest& request);

// What the "search" operation asks for: the query as given (searchSongs
// normalises it) and the number of results, at most.
struct SearchOperation {
    std::string query;
    std::uint64_t limit = 0;
};

// Reads the "search" operation's parameters as executeOperation does: "limit"
// (100 when absent) clamped to 1..250, then "query". Throws the parameter
// errors executeOperation answers with 400. For a caller that matches the
// query on another thread than the model's, against the same songs.
SearchOperation readSearchOperation(const OperationParameters& parameters);

// Runs `body`, one change to the event, as one step of `history`: true when
// the body succeeded and the commit stored a real change. Without a history,
// what `body` returns. When a transaction cannot be opened (one is already
// open) the body does not run and the result is false. When the body fails or
// the commit stores nothing the transaction is closed without a step (the
// model keeps what the body changed); when the body or the commit throws, an
// open transaction is cancelled and the exception continues.
bool runInOperatorTransaction(EventModel& model, OperatorHistory* history,
                              const std::function<bool()>& body);

}  // namespace jexo::core
