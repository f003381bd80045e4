#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>
#include <optional>
#include <vector>

#include "platform/qt/diagnostics/DiagnosticsReportText.h"
#include "platform/qt/library/LibrarySearch.h"
#include "platform/qt/system/Generation.h"
#include "platform/qt/tests/TestSupport.h"

namespace jexo::desktop {
namespace {

TEST(SharedTextTest, FormatByteSizeSwitchesUnitsAtEachPowerOf1024) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1048575, "1024.0 KiB"},
        {1048576, "1.0 MiB"},
        {1073741823, "1024.0 MiB"},
        {1073741824, "1.0 GiB"},
        {std::numeric_limits<std::uint64_t>::max(), "17179869184.0 GiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(formatByteSize(c.bytes), QString::fromLatin1(c.text));
    }
}

TEST(SharedTextTest, TotalLibraryFileBytesCountsEachRegularFileOnce) {
    testing::TempFolder folder;
    testing::writeFileBytes(folder.file("a.mp3"), std::string(100, 'a'));
    testing::writeFileBytes(folder.file("a.cdg"), std::string(24, 'c'));
    testing::writeFileBytes(folder.file("b.mp4"), std::string(7, 'v'));
    ASSERT_EQ(mkdir(folder.file("sub").c_str(), 0755), 0);

    jexo::core::Song withLyrics{1, folder.file("a.mp3"), "A", "X", "mp3", folder.file("a.cdg")};
    // Its lyrics path is another song's media path: counted once.
    jexo::core::Song sharing{2, folder.file("b.mp4"), "B", "X", "mp4", folder.file("a.mp3")};
    jexo::core::Song missing{3, folder.file("gone.mp4"), "C", "X", "mp4", ""};
    jexo::core::Song aFolder{4, folder.file("sub"), "D", "X", "mp4", ""};
    const std::vector<jexo::core::Song> songs{withLyrics, sharing, missing, aFolder, withLyrics};

    EXPECT_EQ(totalLibraryFileBytes(songs), 131u);
    EXPECT_EQ(totalLibraryFileBytes({}), 0u);

    // A snapshot keeps the figure once measured; an empty one knows it at once.
    const LibrarySongs snapshot(songs);
    EXPECT_EQ(snapshot.fileBytes(), std::nullopt);
    snapshot.measureFileBytes();
    EXPECT_EQ(snapshot.fileBytes(), std::optional<std::uint64_t>(131u));
    EXPECT_EQ(LibrarySongs(std::vector<jexo::core::Song>()).fileBytes(),
              std::optional<std::uint64_t>(0u));
}

TEST(SharedTextTest, NextGenerationNeverGivesZero) {
    std::uint64_t counter = 0;
    EXPECT_EQ(nextGeneration(counter), 1u);
    counter = std::numeric_limits<std::uint64_t>::max() - 1;
    EXPECT_EQ(nextGeneration(counter), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(nextGeneration(counter), 1u);
    EXPECT_EQ(counter, 1u);
}

}  // namespace
}  // namespace jexo::desktop
