#include "platform/qt/diagnostics/DiagnosticsReportText.h"

#include <QStringList>
#include <QSysInfo>
#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "core/event/OperatorHistory.h"
#include "platform/qt/system/StorePaths.h"

namespace jexo::desktop {
namespace {

constexpr int kLabelWidth = 23;
constexpr int kNameWidth = 26;
constexpr int kCountWidth = 9;
constexpr int kMillisecondsWidth = 12;

std::uint64_t addSaturating(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

QString number(std::uint64_t value) { return QString::number(value); }

QString ofMax(const Gauge& gauge) {
    return number(gauge.count) + QStringLiteral(" / ") + number(gauge.max);
}

class Report {
  public:
    void section(const QString& title) {
        if (!lines_.isEmpty()) lines_.append(QString());
        lines_.append(title);
    }
    void row(const QString& label, const QString& value) {
        lines_.append(QStringLiteral("  ") + label.leftJustified(kLabelWidth) + value);
    }
    QString text() const { return lines_.join(QLatin1Char('\n')); }

  private:
    QStringList lines_;
};

QString systemReport(const DiagnosticsFacts& f) {
    const std::uint64_t used =
        f.disk.available < f.disk.total ? f.disk.total - f.disk.available : 0;
    const QString tracks = number(f.librarySongs) + QStringLiteral(" tracks, ");
    const QString librarySize =
        f.libraryFileBytes
            ? tracks + formatByteSize(*f.libraryFileBytes) + QStringLiteral(" from indexed files")
            : tracks + QStringLiteral("sizing indexed files");
    const CommonCacheFacts& cache = f.commonCache;
    Report r;
    r.section(QStringLiteral("System"));
    const auto orUnknown = [](const QString& text) {
        return text.isEmpty() ? QStringLiteral("Not known") : text;
    };
    r.row(QStringLiteral("Platform"), orUnknown(f.machine.platform));
    r.row(QStringLiteral("Disk Usage"),
          formatByteSize(used) + QStringLiteral(" used, ") + formatByteSize(f.disk.available) +
              QStringLiteral(" available of ") + formatByteSize(f.disk.total));
    r.row(QStringLiteral("Media Folder"), f.mediaFolder.empty()
                                              ? QStringLiteral("Not set")
                                              : QString::fromStdString(f.mediaFolder));
    r.row(QStringLiteral("Data Folder"), orUnknown(f.machine.dataFolder));
    r.row(QStringLiteral("Settings File"), orUnknown(f.machine.settingsFile));
    r.row(QStringLiteral("Diagnostics"), QStringLiteral("enabled, ") +
                                             number(f.timings != nullptr ? f.timings->size() : 0) +
                                             QStringLiteral(" timing points"));
    r.section(QStringLiteral("Library"));
    r.row(QStringLiteral("Media Library Size"), librarySize);
    r.row(QStringLiteral("Published Items"),
          number(f.publishedItems.count) + QStringLiteral(" shown / ") +
              number(f.publishedItems.max) + QStringLiteral(" max"));
    r.row(QStringLiteral("Media Preflight"), f.preflightStatus);
    r.section(QStringLiteral("Session"));
    r.row(QStringLiteral("Singers"), ofMax(f.singers) + QStringLiteral(" max"));
    r.row(QStringLiteral("Queue"), ofMax(f.queueEntries) + QStringLiteral(" max"));
    r.row(QStringLiteral("Recent History"),
          number(f.historyEntries.count) + QStringLiteral(" saved, ") + number(f.historyViewMax) +
              QStringLiteral(" view max / ") + number(f.historyEntries.max) +
              QStringLiteral(" saved max"));
    r.row(QStringLiteral("Remote Requests"), ofMax(f.remoteRequests) + QStringLiteral(" max"));
    r.section(QStringLiteral("Caches and Limits"));
    r.row(QStringLiteral("Filename CommonCache"),
          cache.status + QStringLiteral(", ") + number(cache.words) + QStringLiteral(" / ") +
              number(cache.wordLimit) + QStringLiteral(" words, ") + number(cache.refs) +
              QStringLiteral(" refs"));
    r.row(QStringLiteral("CommonCache Storage"), formatByteSize(cache.storageBytes));
    r.row(QStringLiteral("Search Cache"),
          number(f.searchCacheEntries.count) + QStringLiteral(" / ") +
              number(f.searchCacheEntries.max) + QStringLiteral(" items, ") +
              formatByteSize(f.searchCacheBytes.count) + QStringLiteral(" / ") +
              formatByteSize(f.searchCacheBytes.max));
    r.row(QStringLiteral("Filler Tracks"), number(f.fillerTracks) + QStringLiteral(" selected"));
    return r.text();
}

QString cacheLine(const CommonCacheFacts& c, std::uint64_t hits, std::uint64_t misses) {
    return c.status + QStringLiteral(" · configured ") + number(c.wordLimit) +
           QStringLiteral(" / actual ") + number(c.words) + QStringLiteral(" · ") +
           number(c.songs) + QStringLiteral(" songs · ") + QString::number(c.buildMilliseconds) +
           QStringLiteral(" ms · ") + number(c.storageBytes) + QStringLiteral(" bytes / ") +
           number(c.refs) + QStringLiteral(" refs · ready ") +
           (c.ready ? QStringLiteral("yes") : QStringLiteral("no")) + QStringLiteral(" / gen ") +
           number(c.generation) + QStringLiteral(" · hits ") + number(hits) +
           QStringLiteral(" / misses ") + number(misses);
}

QString timelineLine(const HistoryFacts& h) {
    return QStringLiteral("Session Timeline History · core undo ") + number(h.coreUndo) +
           QStringLiteral(" / redo ") + number(h.coreRedo) + QStringLiteral(" · shell undo ") +
           number(h.shellUndo) + QStringLiteral(" / redo ") + number(h.shellRedo) +
           QStringLiteral(" · rolling limit ") + number(h.maxUndoEntries) +
           QStringLiteral(" actions · deltas ") + number(h.deltaBytes) +
           QStringLiteral(" bytes · resident ") + number(h.residentBytes) +
           QStringLiteral(" bytes / ") + number(jexo::core::kOperatorHistoryByteLimit) +
           QStringLiteral(" byte delta limit (128 MiB)");
}

// One row of the timing table, its columns not yet padded.
struct TimingRow {
    QString name, count, average, maximum, detail;
};

// The rows in columns as wide as their longest value and at least as wide
// as the header's, so that every row lines up in a fixed-width font.
QString timingColumns(const QList<TimingRow>& rows) {
    qsizetype nameWidth = kNameWidth;
    qsizetype countWidth = kCountWidth;
    qsizetype millisecondsWidth = kMillisecondsWidth;
    // Two spaces at least between the columns.
    for (const TimingRow& row : rows) {
        nameWidth = std::max(nameWidth, row.name.size() + 2);
        countWidth = std::max(countWidth, row.count.size() + 2);
        millisecondsWidth =
            std::max({millisecondsWidth, row.average.size() + 2, row.maximum.size() + 2});
    }
    QStringList lines;
    for (const TimingRow& row : rows) {
        lines.append(row.name.leftJustified(nameWidth) + row.count.rightJustified(countWidth) +
                     row.average.rightJustified(millisecondsWidth) +
                     row.maximum.rightJustified(millisecondsWidth) + QStringLiteral("  ") +
                     row.detail);
    }
    return lines.join(QLatin1Char('\n'));
}

QString timingTable(const DiagnosticsFacts& f, std::uint64_t hits, std::uint64_t misses) {
    const CommonCacheFacts& cache = f.commonCache;
    const HistoryFacts& h = f.history;
    const QString notMeasured = QStringLiteral("n/a");
    const auto counted = [&notMeasured](const char* name, std::uint64_t count,
                                        const QString& detail) {
        return TimingRow{QString::fromLatin1(name), number(count), notMeasured, notMeasured,
                         detail};
    };
    const QString buildMs = QString::number(cache.buildMilliseconds);
    QList<TimingRow> rows = {
        {QStringLiteral("Timing Point"), QStringLiteral("Count"), QStringLiteral("Avg ms"),
         QStringLiteral("Max ms"), QStringLiteral("Detail")},
        {QStringLiteral("CommonCache.Build"), QStringLiteral("1"), buildMs, buildMs,
         number(cache.songs) + QStringLiteral(" songs, ") + number(cache.storageBytes) +
             QStringLiteral(" bytes")},
        counted(
            "CommonCache.Search", addSaturating(hits, misses),
            QStringLiteral("hits ") + number(hits) + QStringLiteral(" / misses ") + number(misses)),
        counted("SessionHistory.CoreUndo", h.coreUndo, QStringLiteral("core undo actions")),
        counted("SessionHistory.CoreRedo", h.coreRedo, QStringLiteral("core redo actions")),
        counted("SessionHistory.ShellUndo", h.shellUndo, QStringLiteral("shell undo metadata")),
        counted("SessionHistory.ShellRedo", h.shellRedo, QStringLiteral("shell redo metadata")),
    };
    if (f.timings != nullptr) {
        for (const auto& [pointName, stats] : *f.timings) {
            if (stats.count < 1) continue;
            rows.append({pointName, number(stats.count), number(stats.totalMs / stats.count),
                         number(stats.maxMs), stats.lastDetail});
        }
    }
    return timingColumns(rows);
}

}  // namespace

DiagnosticsTexts buildDiagnosticsTexts(const DiagnosticsFacts& facts) {
    if (!facts.enabled) {
        const QString disabled = QStringLiteral("Diagnostics disabled");
        return {disabled, disabled, disabled,
                QStringLiteral("Enable diagnostics in Settings to collect timing metrics.")};
    }
    const CommonCacheFacts& cache = facts.commonCache;
    const std::uint64_t hits = addSaturating(cache.retiredHits, cache.installedHits);
    const std::uint64_t misses = addSaturating(cache.retiredMisses, cache.installedMisses);
    return {systemReport(facts), cacheLine(cache, hits, misses), timelineLine(facts.history),
            timingTable(facts, hits, misses)};
}

MachineFacts readMachineFacts() {
    MachineFacts machine;
    machine.platform = QSysInfo::prettyProductName() + QStringLiteral(", ") +
                       QSysInfo::kernelType() + QStringLiteral(" ") + QSysInfo::kernelVersion() +
                       QStringLiteral(", ") + QSysInfo::currentCpuArchitecture();
    const std::string recovery = eventRecoveryPath();
    if (!recovery.empty()) {
        machine.dataFolder =
            QString::fromStdString(std::filesystem::path(recovery).parent_path().string());
    }
    machine.settingsFile = QString::fromStdString(settingsFilePath());
    return machine;
}

DiskUsage queryDiskUsage(const std::string& path) noexcept {
    try {
        std::error_code error;
        const std::filesystem::space_info space =
            std::filesystem::space(path.empty() ? std::string(".") : path, error);
        if (error) return {};
        return {space.capacity, space.available};
    } catch (const std::exception&) {
        // A path that could not even be built is a failed query too.
        return {};
    }
}

QString formatByteSize(std::uint64_t bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" bytes");
    const double value = static_cast<double>(bytes);
    if (bytes < 1048576) return QString::number(value / 1024.0, 'f', 1) + QStringLiteral(" KiB");
    if (bytes < 1073741824) {
        return QString::number(value / 1048576.0, 'f', 1) + QStringLiteral(" MiB");
    }
    return QString::number(value / 1073741824.0, 'f', 1) + QStringLiteral(" GiB");
}

}  // namespace jexo::desktop
