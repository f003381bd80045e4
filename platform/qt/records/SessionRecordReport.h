#pragma once

// The session playback record as a plain-text report for people: a head
// with the media folder and the summary, then one block per held step with
// its time, its action and a short picture of the event after it. Lines end
// with LF alone; the text is UTF-8 without a byte-order mark.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/records/SessionRecord.h"

namespace jexo::desktop {

// The report over `steps` (oldest first). A rotation, queue, completed or
// filler tunes part that cannot be read ends its line with what it has and an
// "unavailable" note; nothing when a step is not JSON, has no "state", or has
// a "current" member that is not an object or whose singer is not text.
std::optional<std::string> writeSessionRecordReport(
    std::string_view mediaFolder, const jexo::core::SessionRecordStats& stats,
    std::span<const std::shared_ptr<const std::string>> steps);

}  // namespace jexo::desktop
