#pragma once

// The texts of the diagnostics report, built from a record of the live values
// the window gathers (DiagnosticsFacts), with no widget and no file access
// except the free-space query. Every refresh builds all four texts anew;
// nothing is kept between refreshes.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/qt/diagnostics/TimingPoints.h"

namespace jexo::desktop {

// A count and the most it may reach.
struct Gauge {
    std::uint64_t count = 0;
    std::uint64_t max = 0;
};

// The volume holding a path: its total size and the bytes its user may still
// write. Both 0 when the query failed.
struct DiskUsage {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
};

// The common filename word cache as the library keeps it.
struct CommonCacheFacts {
    QString status;
    std::uint64_t wordLimit = 0;
    std::uint64_t words = 0;
    std::uint64_t songs = 0;
    std::uint64_t storageBytes = 0;
    std::uint64_t refs = 0;
    std::int64_t buildMilliseconds = 0;
    bool ready = false;
    std::uint64_t generation = 0;
    // The lookups of the caches retired so far, and of the installed one (0
    // without one); the report shows their saturating sums.
    std::uint64_t retiredHits = 0;
    std::uint64_t retiredMisses = 0;
    std::uint64_t installedHits = 0;
    std::uint64_t installedMisses = 0;
};

// The undo history: the core's steps and the window's records beside them.
struct HistoryFacts {
    std::uint64_t coreUndo = 0;
    std::uint64_t coreRedo = 0;
    std::uint64_t shellUndo = 0;
    std::uint64_t shellRedo = 0;
    std::uint64_t maxUndoEntries = 0;
    std::uint64_t deltaBytes = 0;
    std::uint64_t residentBytes = 0;
};

// What does not change while the program runs: the operating system with
// its kernel and processor, the data folder that holds the event's files and
// the settings file in use (each empty when not known).
struct MachineFacts {
    QString platform;
    QString dataFolder;
    QString settingsFile;
};

// Reads the machine's facts (the system's release file, uname and the store
// paths, which look for a source checkout above the executable): read once.
MachineFacts readMachineFacts();

// Everything the report shows, read on the UI thread at one refresh.
struct DiagnosticsFacts {
    bool enabled = false;
    MachineFacts machine;
    DiskUsage disk;
    // UTF-8; empty when no media folder is set.
    std::string mediaFolder;
    std::uint64_t librarySongs = 0;
    // The summed size of the library's files; nothing while it is still
    // being measured.
    std::optional<std::uint64_t> libraryFileBytes;
    Gauge publishedItems;
    QString preflightStatus;
    Gauge singers;
    Gauge queueEntries;
    // Saved entries; `historyViewMax` rows of them are shown at most.
    Gauge historyEntries;
    std::uint64_t historyViewMax = 0;
    Gauge remoteRequests;
    CommonCacheFacts commonCache;
    Gauge searchCacheEntries;
    Gauge searchCacheBytes;
    std::uint64_t fillerTracks = 0;
    HistoryFacts history;
    // Null reads as no recorded points.
    const TimingMap* timings = nullptr;
};

// The report's four texts; the cache line is shown in two places.
struct DiagnosticsTexts {
    QString systemReport;
    QString cacheLine;
    QString timelineLine;
    QString timingTable;
};

// With diagnostics disabled, "Diagnostics disabled" in the report, the cache
// line and the timeline line, and a hint to enable them in the timing table;
// nothing else is read. Otherwise the System, Library, Session and Caches and
// Limits sections (each row two spaces, the label padded to 23 characters and
// the value), the cache line, the timeline line, and the timing table: its
// six fixed rows and one row per point recorded at least once, by name, in
// columns (name, count, average, maximum, detail) as wide as their longest
// value and never narrower than 26, 9, 12 and 12 characters. No text ends
// with a line break.
DiagnosticsTexts buildDiagnosticsTexts(const DiagnosticsFacts& facts);

// The volume holding `path` ("." when it is empty); zeros when the query
// fails. Never throws.
DiskUsage queryDiskUsage(const std::string& path) noexcept;

// "512 bytes" below 1024; above that the size in KiB, MiB or GiB with exactly
// one decimal ("1.5 KiB", "1024.0 KiB" for 1048575), never in the locale's form.
QString formatByteSize(std::uint64_t bytes);

}  // namespace jexo::desktop
