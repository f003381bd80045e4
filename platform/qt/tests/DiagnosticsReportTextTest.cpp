#include <gtest/gtest.h>

#include <QStringList>
#include <limits>

#include "platform/qt/diagnostics/DiagnosticsReportText.h"

namespace jexo::desktop {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A running event: a folder, a measured library, a built word cache, some
// undo steps and two recorded points, one of them recorded three times.
DiagnosticsFacts busyEvent(TimingMap& points) {
    points[QStringLiteral("Recovery.Action")] = {3, 61, 31, QStringLiteral("save ok")};
    points[QStringLiteral("Playback.Sync")] = {1, 4, 4, QStringLiteral("opened")};
    // Created but never recorded: no row.
    points[QStringLiteral("Remote.Idle")] = {};
    DiagnosticsFacts f;
    f.enabled = true;
    f.machine = {QStringLiteral("Debian 12, linux 6.1.0, x86_64"),
                 QStringLiteral("/home/host/.local/share/Orvelle/Jexo"),
                 QStringLiteral("/home/host/.local/share/Orvelle/Jexo/jexo.json")};
    f.disk = {1073741824, 268435456};
    f.mediaFolder = "/srv/karaoke";
    f.librarySongs = 3;
    f.libraryFileBytes = 2097152;
    f.publishedItems = {3, 250};
    f.preflightStatus = QStringLiteral("Media preflight: 3 checked, 0 issues");
    f.singers = {2, 10000};
    f.queueEntries = {4, 100000};
    f.historyEntries = {1, 100000};
    f.historyViewMax = 2000;
    f.remoteRequests = {5, 250};
    f.commonCache = {QStringLiteral("Ready"), 25000, 120, 3, 1536, 140, 7, true, 2, 4, 1, 6, 2};
    f.searchCacheEntries = {2, 12};
    f.searchCacheBytes = {600, 2097152};
    f.fillerTracks = 9;
    f.history = {3, 1, 3, 1, 512, 2048, 4096};
    f.timings = &points;
    return f;
}

TEST(DiagnosticsReportTextTest, DisabledShowsOnlyTheTwoFixedTexts) {
    TimingMap points;
    DiagnosticsFacts facts = busyEvent(points);
    facts.enabled = false;
    const DiagnosticsTexts texts = buildDiagnosticsTexts(facts);
    const QString disabled = QStringLiteral("Diagnostics disabled");
    EXPECT_EQ(texts.systemReport, disabled);
    EXPECT_EQ(texts.cacheLine, disabled);
    EXPECT_EQ(texts.timelineLine, disabled);
    EXPECT_EQ(texts.timingTable,
              QStringLiteral("Enable diagnostics in Settings to collect timing metrics."));
}

TEST(DiagnosticsReportTextTest, EnabledWritesEverySectionLineAndRow) {
    TimingMap points;
    const DiagnosticsTexts texts = buildDiagnosticsTexts(busyEvent(points));
    EXPECT_EQ(
        texts.systemReport,
        QStringLiteral("System\n"
                       "  Platform               Debian 12, linux 6.1.0, x86_64\n"
                       "  Disk Usage             768.0 MiB used, 256.0 MiB available of 1.0 GiB\n"
                       "  Media Folder           /srv/karaoke\n"
                       "  Data Folder            /home/host/.local/share/Orvelle/Jexo\n"
                       "  Settings File          /home/host/.local/share/Orvelle/Jexo/jexo.json\n"
                       "  Diagnostics            enabled, 3 timing points\n"
                       "\n"
                       "Library\n"
                       "  Media Library Size     3 tracks, 2.0 MiB from indexed files\n"
                       "  Published Items        3 shown / 250 max\n"
                       "  Media Preflight        Media preflight: 3 checked, 0 issues\n"
                       "\n"
                       "Session\n"
                       "  Singers                2 / 10000 max\n"
                       "  Queue                  4 / 100000 max\n"
                       "  Recent History         1 saved, 2000 view max / 100000 saved max\n"
                       "  Remote Requests        5 / 250 max\n"
                       "\n"
                       "Caches and Limits\n"
                       "  Filename CommonCache   Ready, 120 / 25000 words, 140 refs\n"
                       "  CommonCache Storage    1.5 KiB\n"
                       "  Search Cache           2 / 12 items, 600 bytes / 2.0 MiB\n"
                       "  Filler Tracks          9 selected"));
    EXPECT_EQ(texts.cacheLine,
              QStringLiteral("Ready · configured 25000 / actual 120 · 3 songs · 7 ms · 1536 bytes "
                             "/ 140 refs · ready yes / gen 2 · hits 10 / misses 3"));
    EXPECT_EQ(texts.timelineLine,
              QStringLiteral("Session Timeline History · core undo 3 / redo 1 · shell undo 3 / "
                             "redo 1 · rolling limit 512 actions · deltas 2048 bytes · resident "
                             "4096 bytes / 134217728 byte delta limit (128 MiB)"));
    EXPECT_EQ(
        texts.timingTable,
        QStringLiteral(
            "Timing Point                  Count      Avg ms      Max ms  Detail\n"
            "CommonCache.Build                 1           7           7  3 songs, 1536 bytes\n"
            "CommonCache.Search               13         n/a         n/a  hits 10 / misses 3\n"
            "SessionHistory.CoreUndo           3         n/a         n/a  core undo actions\n"
            "SessionHistory.CoreRedo           1         n/a         n/a  core redo actions\n"
            "SessionHistory.ShellUndo          3         n/a         n/a  shell undo metadata\n"
            "SessionHistory.ShellRedo          1         n/a         n/a  shell redo metadata\n"
            "Playback.Sync                     1           4           4  opened\n"
            "Recovery.Action                   3          20          31  save ok"));
}

// The rows and lines whose values come from a rule rather than a copy.
TEST(DiagnosticsReportTextTest, DerivedValuesFollowTheirRules) {
    struct Case {
        const char* name;
        void (*change)(DiagnosticsFacts&);
        const char* expected;  // a whole line of one of the texts
    };
    const Case cases[] = {
        {"no media folder", [](DiagnosticsFacts& f) { f.mediaFolder.clear(); },
         "  Media Folder           Not set"},
        {"available not below total counts nothing used",
         [](DiagnosticsFacts& f) {
             f.disk = {1024, 4096};
         },
         "  Disk Usage             0 bytes used, 4.0 KiB available of 1.0 KiB"},
        {"failed disk query", [](DiagnosticsFacts& f) { f.disk = {}; },
         "  Disk Usage             0 bytes used, 0 bytes available of 0 bytes"},
        {"empty library",
         [](DiagnosticsFacts& f) {
             f.librarySongs = 0;
             f.libraryFileBytes = 0;
         },
         "  Media Library Size     0 tracks, 0 bytes from indexed files"},
        {"files still being sized", [](DiagnosticsFacts& f) { f.libraryFileBytes.reset(); },
         "  Media Library Size     3 tracks, sizing indexed files"},
        {"unknown data folder", [](DiagnosticsFacts& f) { f.machine.dataFolder.clear(); },
         "  Data Folder            Not known"},
        {"no installed cache counts the retired totals alone",
         [](DiagnosticsFacts& f) {
             f.commonCache.ready = false;
             f.commonCache.installedHits = 0;
             f.commonCache.installedMisses = 0;
         },
         "Ready · configured 25000 / actual 120 · 3 songs · 7 ms · 1536 bytes / 140 refs · "
         "ready no / gen 2 · hits 4 / misses 1"},
        {"hit and miss totals saturate",
         [](DiagnosticsFacts& f) {
             f.commonCache.retiredHits = kMax;
             f.commonCache.retiredMisses = kMax - 1;
         },
         "CommonCache.Search          18446744073709551615         n/a         n/a  hits "
         "18446744073709551615 / misses 18446744073709551615"},
        {"a negative build time keeps its sign",
         [](DiagnosticsFacts& f) { f.commonCache.buildMilliseconds = -1; },
         "CommonCache.Build                 1          -1          -1  3 songs, 1536 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimingMap points;
        DiagnosticsFacts facts = busyEvent(points);
        c.change(facts);
        const DiagnosticsTexts texts = buildDiagnosticsTexts(facts);
        const QString all = texts.systemReport + QLatin1Char('\n') + texts.cacheLine +
                            QLatin1Char('\n') + texts.timingTable;
        EXPECT_TRUE(all.split(QLatin1Char('\n')).contains(QString::fromUtf8(c.expected)))
            << all.toStdString();
    }
}

// A long point name and a large count widen their columns for every row.
TEST(DiagnosticsReportTextTest, TimingColumnsLineUpWhateverTheirLongestValue) {
    TimingMap points;
    DiagnosticsFacts facts = busyEvent(points);
    points[QStringLiteral("Library.MediaFolderChangeAfterRecovery")] = {
        123456789012, 123456789012, 99, QStringLiteral("applied")};
    const QStringList lines = buildDiagnosticsTexts(facts).timingTable.split(QLatin1Char('\n'));
    const char* const details[] = {"Detail",
                                   "3 songs, 1536 bytes",
                                   "hits 10 / misses 3",
                                   "core undo actions",
                                   "core redo actions",
                                   "shell undo metadata",
                                   "shell redo metadata",
                                   "applied",
                                   "opened",
                                   "save ok"};
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(std::size(details)));
    const qsizetype detailColumn = lines[0].size() - 6;
    const qsizetype countEnd = lines[0].indexOf(QStringLiteral("Count")) + 5;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        EXPECT_EQ(lines[i].mid(detailColumn), QString::fromLatin1(details[i]));
        EXPECT_NE(lines[i][countEnd - 1], QLatin1Char(' '));
        EXPECT_EQ(lines[i][countEnd], QLatin1Char(' '));
    }
    EXPECT_TRUE(lines[7].startsWith(
        QStringLiteral("Library.MediaFolderChangeAfterRecovery    123456789012")));
}

TEST(DiagnosticsReportTextTest, DiskUsageOfAMissingPathIsZero) {
    const DiskUsage missing = queryDiskUsage("/no/such/folder/anywhere");
    EXPECT_EQ(missing.total, 0u);
    EXPECT_EQ(missing.available, 0u);
    EXPECT_GT(queryDiskUsage("").total, 0u) << "the current folder's volume";
}

}  // namespace
}  // namespace jexo::desktop
