#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <chrono>
#include <filesystem>

#include "platform/qt/appearance/DiagnosticsPanel.h"
#include "platform/qt/diagnostics/DiagnosticsReportText.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop {
namespace {

using namespace std::chrono_literals;

const QString kFixedRows = QStringLiteral(
    "Timing Point                  Count      Avg ms      Max ms  Detail\n"
    "CommonCache.Build                 1           0           0  0 songs, 0 bytes\n"
    "CommonCache.Search                0         n/a         n/a  hits 0 / misses 0\n"
    "SessionHistory.CoreUndo           0         n/a         n/a  core undo actions\n"
    "SessionHistory.CoreRedo           0         n/a         n/a  core redo actions\n"
    "SessionHistory.ShellUndo          0         n/a         n/a  shell undo metadata\n"
    "SessionHistory.ShellRedo          0         n/a         n/a  shell redo metadata");

class DiagnosticsWindowTest : public testing::WindowTest {
  protected:
    // The overlay's controls are read while it is hidden: built, as its
    // first opening builds them.
    template <typename Control>
    Control* overlayControl(const char* name) {
        control<DiagnosticsPanel>("diagnosticsOverlay")->ui();
        return control<Control>(name);
    }
    QString report() {
        return overlayControl<QPlainTextEdit>("diagnosticsReportText")->toPlainText();
    }
    QString timingTable() {
        return overlayControl<QPlainTextEdit>("diagnosticsTimingText")->toPlainText();
    }
    QString cacheLine() { return overlayControl<QLabel>("diagnosticsCacheText")->text(); }
    QString panelCacheLine() { return control<QLabel>("panelCommonCacheText")->text(); }
    QString timelineLine() { return overlayControl<QLabel>("diagnosticsTimelineText")->text(); }
    // The value of the report's row `label`; empty when there is none.
    QString row(const QString& label) {
        const QString start = QStringLiteral("  ") + label.leftJustified(23);
        for (const QString& line : report().split(QLatin1Char('\n'))) {
            if (line.startsWith(start)) return line.mid(start.size());
        }
        return QString();
    }
    // A window with diagnostics on, once the start-up load has found no
    // folder, with its timing point forgotten.
    void makeQuietWindow() {
        makeWindow().timings().setEnabled(true);
        ASSERT_TRUE(testing::pumpUntil([&] {
            return window().timings().point(QStringLiteral("Startup.LoadLibrary")).count == 1 &&
                   !window().library().commonCacheBuildPending();
        }));
        window().timings().clear();
        // Built now, so that the hidden overlay keeps what this refresh left.
        control<DiagnosticsPanel>("diagnosticsOverlay")->ui();
    }
};

TEST_F(DiagnosticsWindowTest, DisabledShowsTheTwoTextsInTheirBlocks) {
    makeWindow();
    const QString disabled = QStringLiteral("Diagnostics disabled");
    const auto expectDisabled = [&] {
        EXPECT_EQ(report(), disabled);
        EXPECT_EQ(cacheLine(), disabled);
        EXPECT_EQ(panelCacheLine(), disabled);
        EXPECT_EQ(timelineLine(), disabled);
        EXPECT_EQ(timingTable(),
                  QStringLiteral("Enable diagnostics in Settings to collect timing metrics."));
    };
    expectDisabled();
    window().timings().setEnabled(true);
    EXPECT_NE(report(), disabled);
    window().timings().setEnabled(false);
    expectDisabled();
}

// No media folder, an empty library and no word cache, one singer and a
// point recorded three times: the whole report as the host reads it.
TEST_F(DiagnosticsWindowTest, SmallEventReportAndTimingTable) {
    makeQuietWindow();
    window().session().model().addSinger("Ann");
    for (const std::uint64_t ms : {10u, 20u, 31u}) {
        window().timings().record(QStringLiteral("Test.Point"), ms,
                                  QStringLiteral("take ") + QString::number(ms));
    }

    const MachineFacts machine = readMachineFacts();
    const QString cacheStatus = window().library().commonCacheStatusText();
    QStringList lines = report().split(QLatin1Char('\n'));
    ASSERT_GT(lines.size(), 2);
    // Free space moves while other programs write: the drive's size must be
    // the current folder's, the rest is the report's.
    const QString disk = lines[2];
    EXPECT_TRUE(disk.startsWith(QStringLiteral("  Disk Usage             "))) << disk.toStdString();
    EXPECT_TRUE(
        disk.endsWith(QStringLiteral(" available of ") + formatByteSize(queryDiskUsage(".").total)))
        << disk.toStdString();
    lines[2] = QStringLiteral("(disk)");
    EXPECT_EQ(lines.join(QLatin1Char('\n')),
              QStringLiteral("System\n"
                             "  Platform               ") +
                  machine.platform +
                  QStringLiteral("\n(disk)\n"
                                 "  Media Folder           Not set\n"
                                 "  Data Folder            ") +
                  QString::fromStdString(dataFolder()) +
                  QStringLiteral("\n  Settings File          ") + machine.settingsFile +
                  QStringLiteral("\n  Diagnostics            enabled, 1 timing points\n"
                                 "\n"
                                 "Library\n"
                                 "  Media Library Size     0 tracks, 0 bytes from indexed files\n"
                                 "  Published Items        0 shown / 250 max\n"
                                 "  Media Preflight        Media preflight not checked\n"
                                 "\n"
                                 "Session\n"
                                 "  Singers                1 / 10000 max\n"
                                 "  Queue                  0 / 100000 max\n"
                                 "  Recent History         0 saved, 2000 view max / 100000 saved "
                                 "max\n"
                                 "  Remote Requests        0 / 250 max\n"
                                 "\n"
                                 "Caches and Limits\n"
                                 "  Filename CommonCache   ") +
                  cacheStatus +
                  QStringLiteral(", 0 / 25000 words, 0 refs\n"
                                 "  CommonCache Storage    0 bytes\n"
                                 "  Search Cache           0 / 12 items, 0 bytes / 2.0 MiB\n"
                                 "  Filler Tracks          0 selected"));
    EXPECT_EQ(
        timingTable(),
        kFixedRows + QStringLiteral(
                         "\nTest.Point                        3          20          31  take 31"));
    const QString expectedCacheLine =
        cacheStatus +
        QStringLiteral(
            " · configured 25000 / actual 0 · 0 songs · 0 ms · 0 bytes / "
            "0 refs · ready no / gen ") +
        QString::number(window().library().commonCacheGeneration()) +
        QStringLiteral(" · hits 0 / misses 0");
    EXPECT_EQ(cacheLine(), expectedCacheLine);
    EXPECT_EQ(panelCacheLine(), expectedCacheLine);
    EXPECT_EQ(timelineLine(),
              QStringLiteral("Session Timeline History · core undo 0 / redo 0 · shell undo 0 / "
                             "redo 0 · rolling limit 512 actions · deltas 0 bytes · resident ") +
                  QString::number(window().session().history().residentBytes()) +
                  QStringLiteral(" bytes / 134217728 byte delta limit (128 MiB)"));

    // Switched off, the points go; switched on again, only the fixed rows.
    window().timings().setEnabled(false);
    window().timings().clear();
    window().timings().setEnabled(true);
    EXPECT_EQ(timingTable(), kFixedRows);
    EXPECT_EQ(row(QStringLiteral("Diagnostics")), QStringLiteral("enabled, 0 timing points"));
}

// A loaded folder: the library's size arrives from the background, and a
// stored search shows in the search cache row.
TEST_F(DiagnosticsWindowTest, LoadedLibrarySizeAndSearchCache) {
    const std::string folder = folderWithSongs("lib", 3);
    testing::writeFileBytes(folder + "/Artist - Song 1.mp4", std::string(5, 'v'));
    testing::writeFileBytes(dataFile("jexo.json"),
                            R"({"version":1,"media":{"folder":")" + folder + R"("}})");
    makeWindow().timings().setEnabled(true);
    ASSERT_TRUE(testing::pumpUntil([&] {
        return row(QStringLiteral("Media Library Size")) ==
                   QStringLiteral("3 tracks, 5 bytes from indexed files") &&
               row(QStringLiteral("Search Cache")).startsWith(QStringLiteral("1 / 12 items"));
    })) << report().toStdString();
    EXPECT_EQ(row(QStringLiteral("Media Folder")), QString::fromStdString(folder));
    EXPECT_EQ(row(QStringLiteral("Published Items")), QStringLiteral("3 shown / 250 max"));
}

// The tick refreshes the report at most once a second, and only while the
// overlay shows.
TEST_F(DiagnosticsWindowTest, TickRefreshesOnceASecondWhileVisible) {
    auto now = std::chrono::steady_clock::now();
    steadyClock = [&] { return now; };
    makeQuietWindow();
    const auto singers = [&] { return row(QStringLiteral("Singers")); };
    const auto addSinger = [&](const char* name) { window().session().model().addSinger(name); };

    addSinger("Ann");
    window().onPlaybackTimerTick();
    EXPECT_EQ(singers(), QStringLiteral("0 / 10000 max")) << "hidden: no refresh";

    window().openDiagnosticsOverlay();
    EXPECT_EQ(singers(), QStringLiteral("1 / 10000 max"));
    addSinger("Bo");
    window().onPlaybackTimerTick();
    EXPECT_EQ(singers(), QStringLiteral("2 / 10000 max")) << "the first tick refreshes";
    addSinger("Cy");
    now += 999ms;
    window().onPlaybackTimerTick();
    EXPECT_EQ(singers(), QStringLiteral("2 / 10000 max"));
    now += 1ms;
    window().onPlaybackTimerTick();
    EXPECT_EQ(singers(), QStringLiteral("3 / 10000 max"));

    ASSERT_TRUE(window().closeOpenOverlay());
    addSinger("Di");
    now += 5s;
    window().onPlaybackTimerTick();
    EXPECT_EQ(singers(), QStringLiteral("3 / 10000 max"));
}

}  // namespace
}  // namespace jexo::desktop
