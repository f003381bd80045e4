#pragma once

// The JSON operation interface: a tool names an operation and passes text
// parameters; every call answers an HTTP status and a JSON document. It acts
// directly on one EventModel and keeps no state between calls. Callers run it
// on the thread that owns the model, never concurrently with other changes.

#include <span>
#include <string_view>

#include "core/EventModel.h"
#include "core/OperationParameters.h"
#include "core/OperationResult.h"

namespace jexo::core {

// The names of every operation in their fixed order, the "operations" answer.
// Some are listed for tools to discover but have no handler here: they are
// answered like unknown names.
std::span<const std::string_view> listOperationNames();

// Runs `request` against `model` and returns its answer. Never throws: an
// unknown or unhandled name gives 404 "Unknown operation: <name>"; a standard
// exception (a parameter error, a library limit, out of memory) gives 400 with
// the exception's text; anything else 500 "Operation failed". Changes made
// before a failure stay.
OperationResult executeOperation(EventModel& model, const OperationRequest& request);

}  // namespace jexo::core
