#pragma once

// Reading a media file's playing time, as the queue list shows it. Opening a
// file and probing its streams is slow, so readers are called on worker
// threads only, never on the UI thread.

#include <cstdint>
#include <optional>
#include <string>

namespace jexo::desktop {

class DurationReader {
  public:
    virtual ~DurationReader() = default;
    // The playing time of the file at `path` (UTF-8) in 100-nanosecond ticks,
    // or nothing when the file cannot be opened or reports no duration. May
    // be called from several threads at once; never throws.
    virtual std::optional<std::int64_t> readDurationTicks(const std::string& path) = 0;
};

// The production reader over libavformat: the container's duration when it
// states one, else the longest of its streams' durations.
class AvFormatDurationReader : public DurationReader {
  public:
    std::optional<std::int64_t> readDurationTicks(const std::string& path) override;
};

// Whole seconds for a duration in ticks, rounded half up and at least 1; 0
// (unknown) for a duration that is not above 0.
std::int64_t durationSecondsFromTicks(std::int64_t ticks);

}  // namespace jexo::desktop
