#pragma once

// The event that the crash test's saver writes in round `round`, built the
// same way in the saver process and in the test that checks what a load
// brings back: the songs of the media folder, twenty singers (the first named
// after the round, the third away), fifty queued songs, a paused current
// performance at a position that names the round, and two thousand history
// entries, half of them of songs outside the media folder.

#include <cstdint>
#include <string>

#include "core/event/EventModel.h"

namespace jexo::desktop::testing {

struct CrashRoundEvent {
    jexo::core::EventModel model;
    std::uint64_t playbackPositionMs = 0;
};

CrashRoundEvent makeCrashRoundEvent(std::uint32_t round, const std::string& mediaFolder);

}  // namespace jexo::desktop::testing
