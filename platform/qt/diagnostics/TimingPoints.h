#pragma once

// Timing points: named counters of elapsed milliseconds ("Area.Action"), kept
// in memory while diagnostics are enabled and shown by the diagnostics report.

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace jexo::desktop {

struct TimingStats {
    std::uint64_t count = 0;
    std::uint64_t totalMs = 0;
    std::uint64_t maxMs = 0;
    QString lastDetail;
};

// Ordered by name in UTF-16 unit order.
using TimingMap = std::map<QString, TimingStats>;

// The timing points of the running program and whether they are kept. The
// window owns one and hands it to whoever records. UI thread only.
class Timings {
  public:
    // Whether diagnostics are enabled; off at first.
    bool enabled() const { return enabled_; }
    // Points already kept stay when recording stops.
    void setEnabled(bool enabled);
    // Forgets every kept point.
    void clear();
    // Called after every record and every call of setEnabled or clear, by
    // whoever shows the points; empty for nobody. Its failures are swallowed.
    void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }

    // Adds one record of `elapsedMs` under `name` while enabled; otherwise
    // nothing is created. True when recorded. Never throws.
    bool record(const QString& name, std::uint64_t elapsedMs, const QString& detail) noexcept;

    const TimingMap& points() const { return points_; }
    // The stats kept under `name`; all zero and empty when there are none.
    TimingStats point(const QString& name) const;

  private:
    void notifyChanged() noexcept;

    bool enabled_ = false;
    std::function<void()> changed_;
    TimingMap points_;
};

// Whole milliseconds since `start` on the steady clock, rounded toward zero.
std::int64_t elapsedMilliseconds(std::chrono::steady_clock::time_point start);

}  // namespace jexo::desktop
