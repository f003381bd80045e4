#include <QAbstractItemModel>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <filesystem>
#include <fstream>

#include "core/testing/ModelBuilder.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop {
namespace {

using jexo::core::testsupport::entryIdOf;
using jexo::core::testsupport::ModelBuilder;

class SongTextCommandsTest : public testing::WindowTest {
  protected:
    // A library of two songs whose files exist, singer A with both queued,
    // the Library open on the second song.
    void SetUp() override {
        testing::WatchedMainWindow& w = makeWindow();
        std::filesystem::create_directories(media());
        for (const char* name : {"Queen - Hero.mp4", "Lone.mp4"}) {
            std::ofstream(media() + "/" + name) << "video";
        }
        w.session().model().addSong(media() + "/Queen - Hero.mp4", "Hero", "Queen", "mp4");
        w.session().model().addSong(media() + "/Lone.mp4", "", "", "mp4");
        const std::uint32_t singer = w.session().model().addSinger("A");
        std::vector<SearchResultRow> rows;
        for (const jexo::core::Song& song : w.session().model().songs()) {
            w.session().model().enqueueForSinger(song.id, singer);
            rows.push_back({song.id, song.title, song.artist, ""});
        }
        w.library().renderSearchResults(rows);
        w.lists().refreshRotationList(0);
        control<QTableView>("libraryResultsList")
            ->setCurrentIndex(control<QTableView>("libraryResultsList")->model()->index(1, 0));
    }

    QString status() { return control<QLabel>("statusText")->text(); }
    QString clipboard() { return QGuiApplication::clipboard()->text(); }
    void click(const char* button) { control<QPushButton>(button)->click(); }
};

TEST_F(SongTextCommandsTest, CopiesTheVisibleSelection) {
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // The Library is closed: library copies refuse (the buttons are off, the
    // command asked another way says why), queue copies work.
    EXPECT_FALSE(control<QPushButton>("copyLibrarySongPathButton")->isEnabled());
    window().lists().songTexts().copySelectedLibrarySongPath();
    EXPECT_EQ(status(), QStringLiteral("Open Library and select a visible song first."));
    EXPECT_EQ(clipboard(), QStringLiteral("before"));
    click("copyQueuedSongArtistTitleButton");
    EXPECT_EQ(clipboard(), QStringLiteral("Queen - Hero"));
    EXPECT_EQ(status(), QStringLiteral("Copied artist and title."));
    window().lists().selectQueueEntry(window().session().model().queue()[1].id);
    click("copyQueuedSongArtistTitleButton");
    EXPECT_EQ(clipboard(), QStringLiteral("Lone")) << "the file name as title, no artist";
    click("copyQueuedSongPathButton");
    EXPECT_EQ(clipboard(), QString::fromStdString(media() + "/Lone.mp4"));
    EXPECT_EQ(status(), QStringLiteral("Copied file path."));

    // With the Library open, the queue is out of sight.
    window().openLibraryOverlay();
    window().lists().songTexts().copySelectedQueueSongPath();
    EXPECT_EQ(status(),
              QStringLiteral("Open the Queue tab and select a visible queued song first."));
    control<QTableView>("libraryResultsList")
        ->setCurrentIndex(control<QTableView>("libraryResultsList")->model()->index(0, 0));
    click("copyLibrarySongArtistTitleButton");
    EXPECT_EQ(clipboard(), QStringLiteral("Queen - Hero"));
    // A song that left the library since the results were drawn.
    window().session().model().replaceLibrary({window().session().model().songs()[1]});
    click("copyLibrarySongPathButton");
    EXPECT_EQ(status(), QStringLiteral("Select a song first."));
}

TEST_F(SongTextCommandsTest, RevealGoesThroughTheShell) {
    window().openLibraryOverlay();
    const struct {
        const char* name;
        bool fileGone;
        bool shellShows;
        const char* status;
    } cases[] = {
        {"shown", false, true, "Opened the song in the file manager."},
        {"the file manager refuses", false, false,
         "Could not reveal the song in the file manager."},
        {"file removed since the scan", true, true,
         "That media file is offline or no longer exists. Reconnect its drive or refresh the "
         "library."},
    };
    const std::string path = media() + "/Lone.mp4";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shellReveal.paths.clear();
        shellReveal.shown = c.shellShows;
        if (c.fileGone) std::filesystem::remove(path);
        click("revealSongButton");
        EXPECT_EQ(status(), QString::fromLatin1(c.status));
        EXPECT_EQ(shellReveal.paths.size(), c.fileGone ? 0u : 1u);
        if (!c.fileGone) {
            EXPECT_EQ(shellReveal.paths[0], QString::fromStdString(path));
        }
    }
    // Copying the path of the missing file still works.
    click("copyLibrarySongPathButton");
    EXPECT_EQ(clipboard(), QString::fromStdString(path));
}

}  // namespace
}  // namespace jexo::desktop
