#include "platform/qt/diagnostics/TimingPoints.h"

#include <algorithm>

namespace jexo::desktop {

bool Timings::record(const QString& name, std::uint64_t elapsedMs, const QString& detail) noexcept {
    if (!enabled_) return false;
    try {
        TimingStats& stats = points_[name];
        ++stats.count;
        stats.totalMs += elapsedMs;
        stats.maxMs = std::max(stats.maxMs, elapsedMs);
        stats.lastDetail = detail;
    } catch (...) {
        // A lost measurement must never disturb the work that was measured.
        return false;
    }
    notifyChanged();
    return true;
}

void Timings::setEnabled(bool enabled) {
    enabled_ = enabled;
    notifyChanged();
}

void Timings::clear() {
    points_.clear();
    notifyChanged();
}

void Timings::notifyChanged() noexcept {
    if (!changed_) return;
    try {
        changed_();
    } catch (...) {
        // Showing the points must never disturb the work that was measured.
    }
}

TimingStats Timings::point(const QString& name) const {
    const auto found = points_.find(name);
    return found != points_.end() ? found->second : TimingStats{};
}

std::int64_t elapsedMilliseconds(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000000;
}

}  // namespace jexo::desktop
