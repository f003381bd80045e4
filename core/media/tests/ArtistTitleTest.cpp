#include <gtest/gtest.h>

#include "core/media/ArtistTitle.h"

namespace jexo::core {
namespace {

TEST(ArtistTitleTest, ParsesFileNameStems) {
    struct Case {
        const char* stem;
        const char* artist;
        const char* title;
    };
    const Case cases[] = {
        {"Artist - Title", "Artist", "Title"},
        {"01 - Artist - Title", "Artist", "Title"},
        {"SC8125-01 - Artist - Title", "Artist", "Title"},
        {"ABC123 - Artist - Title", "ABC123", "Artist - Title"},
        {"A - B - C", "A", "B - C"},
        {"1.2 - Artist - Title", "Artist", "Title"},
        {"123456789012345678 - Artist - Title", "Artist", "Title"},
        {"1234567890123456789 - Artist - Title", "1234567890123456789", "Artist - Title"},
        {"01 - Title", "01", "Title"},
        {"\xC3\xA9"
         "1-2 - Artist - Title",
         "\xC3\xA9"
         "1-2",
         "Artist - Title"},
        {"Artist - - Title", "Artist", "- Title"},
        {"Artist -  - Title", "Artist", "Title"},
        {"Artist -- Title", "Artist", "Title"},
        {"Artist / Title", "Artist", "Title"},
        {"Artist | Title", "Artist", "Title"},
        {"  Artist - Title \t", "Artist", "Title"},
        {"Title by Artist", "Artist", "Title"},
        {"Title BY Artist", "Artist", "Title"},
        {"Standby Me", "", "Standby Me"},
        {"Title by Artist - Live", "Title by Artist", "Live"},
        {"Artist_Title", "Artist", "Title"},
        {"Artist_Song_Title", "", "Artist_Song_Title"},
        {"_Title", "", "_Title"},
        {"Artist_", "", "Artist_"},
        {"Artist-Title", "Artist", "Title"},
        {"A-B-C", "", "A-B-C"},
        {" - Title", "", "- Title"},
        {"\xC2\xA0"
         "Song",
         "",
         "\xC2\xA0"
         "Song"},
        {"   ", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        const ArtistTitle parsed = parseArtistTitle(c.stem);
        EXPECT_EQ(parsed.artist, c.artist);
        EXPECT_EQ(parsed.title, c.title);
    }
}

TEST(ArtistTitleTest, SplitKeepsEmptyPartsAndJoinSkipsThem) {
    const std::vector<std::string> parts = splitOnSeparator(" a - - b -  - c ", " - ");
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "- b", "", "c"}));
    EXPECT_EQ(joinParts(parts, 1, " - "), "- b - c");
    EXPECT_EQ(buildArtistTitle({"x"}, " - "), ArtistTitle{});
}

}  // namespace
}  // namespace jexo::core
