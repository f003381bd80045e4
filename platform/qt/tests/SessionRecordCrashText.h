#pragma once

// The record file the session record crash test's writer writes in round
// `round`: about a megabyte, its round named in its media folder.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/records/SessionRecord.h"

namespace jexo::desktop::testing {

inline std::string sessionRecordCrashText(std::uint32_t round) {
    std::vector<std::shared_ptr<const std::string>> steps;
    for (std::uint32_t i = 0; i < 16; ++i) {
        const char fill = static_cast<char>('a' + (round + i) % 26);
        steps.push_back(std::make_shared<const std::string>("{\"fill\":\"" +
                                                            std::string(64 * 1024, fill) + "\"}"));
    }
    jexo::core::SessionRecordStats stats;
    stats.entryCount = steps.size();
    return jexo::core::writeSessionRecordFileJson("/media/" + std::to_string(round), stats, steps);
}

}  // namespace jexo::desktop::testing
