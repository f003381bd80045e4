/*
 * Drives CdgDecoder through files that CdgPacketBuilder writes into a fresh temporary directory
 * for each test. The tests cover the size limits and refusals of load, the pixels each instruction
 * paints, palette scaling, the packet reached for each media time, and stepping back in time. Most
 * cases build on a base screen whose palette gives every index its own colour, so a probe can read
 * a colour index back from the RGBA frame. The randomized test checks a decoder driven to
 * arbitrary times against a second one that is reset and replayed from packet 0 at every step, and
 * a final test pins one composed frame by its hash.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/cdg/CdgDecoder.h"
#include "core/testing/CdgPacketBuilder.h"

namespace jexo::core {
namespace {

namespace fs = std::filesystem;

using Rgba = std::array<std::uint8_t, 4>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Later than any file lasts.
constexpr double kEnd = 1e9;

// Colour index i is painted as a colour no other index has, so a pixel tells its index.
constexpr std::uint16_t paletteColor(int index) {
    // A 12-bit colour with four bits each of red, green and blue. The red nibble is the index
    // itself, so no two indices share a colour. For example, index 9 gives red 9, green 6 and blue
    // 63 % 16 = 15, which is 0x96F.
    return static_cast<std::uint16_t>((index << 8) | ((15 - index) << 4) | ((index * 7) % 16));
}

// Lines 0x21, 0xE0, 0x3F, 0x00 ... 0x01: the ends of the top line, the leftmost pixel of the second
// (bits 6 and 7 ignored), the whole third line and the right pixel of the last.
constexpr CdgPacketBuilder::TileBits kPatternTile = {0x21, 0xE0, 0x3F, 0x00, 0, 0,
                                                     0,    0,    0,    0,    0, 0x01};
// All six pixel bits are set on each of the twelve lines, so the whole 6 x 12 tile takes the
// second colour.
constexpr CdgPacketBuilder::TileBits kSolidTile = {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
                                                   0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F};

class CdgDecoderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "cdg-test-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so it needs the writable buffer of the string. A
        // failed ASSERT in SetUp stops the test before it runs.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // remove_all also removes the symbolic link, the FIFO and the sparse files that some tests
    // leave behind.
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const CdgPacketBuilder& builder, const std::string& name = "song.cdg") {
        const std::string path = (dir_ / name).string();
        // EXPECT rather than ASSERT, because googletest's fatal assertions can only be used in
        // functions that return void.
        EXPECT_TRUE(builder.writeTo(path));
        return path;
    }

    // A file of "size" zero bytes that takes no disk space.
    std::string sparseFile(std::uint64_t size) {
        const std::string path = (dir_ / ("sparse-" + std::to_string(size))).string();
        std::ofstream(path, std::ios::binary).close();
        // Extending an empty file with resize_file fills it with zero bytes, so every packet in it
        // reads as all zeros.
        fs::resize_file(path, size);
        return path;
    }

    static Rgba pixelAt(const CdgDecoder& decoder, int x, int y) {
        // The frame is row-major with four bytes per pixel. For example, (150, 100) starts at 4 *
        // (100 * 300 + 150) = 120600.
        const std::size_t at = 4 * (static_cast<std::size_t>(y) * kCdgScreenColumns + x);
        const auto& pixels = decoder.pixels();
        return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
    }

    // The colour index a pixel shows under the palette of distinct colours, or -1.
    static int indexAt(const CdgDecoder& decoder, int x, int y) {
        const Rgba pixel = pixelAt(decoder, x, y);
        for (int index = 0; index < 16; ++index) {
            const std::uint16_t rgb = paletteColor(index);
            // Each 4-bit component times 17 spreads 0..15 over 0..255, so 0x9 becomes 153. Alpha
            // must be 255, because a converted frame is opaque.
            const Rgba expected = {static_cast<std::uint8_t>(((rgb >> 8) & 0x0F) * 17),
                                   static_cast<std::uint8_t>(((rgb >> 4) & 0x0F) * 17),
                                   static_cast<std::uint8_t>((rgb & 0x0F) * 17), 255};
            if (pixel == expected) return index;
        }
        // This also covers the frame of a decoder that never loaded, whose alpha of 0 matches no
        // entry.
        return -1;
    }

    fs::path dir_;
};

// Distinct palette, screen of index 1, and a solid 6 x 12 block of index 9 in the top-left tile.
CdgPacketBuilder baseScreen() {
    CdgPacketBuilder builder;
    CdgPacketBuilder::ColorTable low{}, high{};
    for (int k = 0; k < 8; ++k) {
        low[k] = paletteColor(k);
        high[k] = paletteColor(8 + k);
    }
    // The low table fills entries 0..7 and the high table entries 8..15. The Memory Preset then
    // fills the screen with index 1, and the tile block covers x 0..5, y 0..11.
    builder.colorTable(false, low).colorTable(true, high).memoryPreset(1);
    builder.tileBlock(0, 9, 0, 0, kSolidTile);
    return builder;
}

TEST_F(CdgDecoderTest, FrameIsZeroUntilTheFirstLoad) {
    CdgDecoder decoder;
    EXPECT_FALSE(decoder.loaded());
    EXPECT_FALSE(decoder.renderUntil(1.0));
    // A decoder that never loaded is transparent black. After a failed load or a clear it shows
    // opaque black instead, as the next tests check.
    EXPECT_EQ(decoder.pixels(), std::vector<std::uint8_t>(kCdgFrameBytes, 0));
}

TEST_F(CdgDecoderTest, LoadAcceptsOnlyWholePacketsWithinTheSizeLimit) {
    struct Case {
        const char* name;
        std::uint64_t size;
        bool loads;
        std::uint64_t packets;
    };
    // At the limit, 67108864 / 24 gives 2796202 whole packets; the 16 bytes left over are dropped,
    // just as 25 bytes give one packet.
    const Case cases[] = {
        {"empty file", 0, false, 0},
        {"shorter than one packet", 23, false, 0},
        {"one packet", 24, true, 1},
        {"trailing partial packet dropped", 25, true, 1},
        {"exactly the limit", kCdgMaxFileBytes, true, kCdgMaxFileBytes / 24},
        {"one byte over the limit", kCdgMaxFileBytes + 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CdgDecoder decoder;
        ASSERT_EQ(decoder.load(sparseFile(c.size)), c.loads);
        EXPECT_EQ(decoder.loaded(), c.loads);
        // Rendering to kEnd runs every packet, so nextPacket equals the packet count. A refused
        // load leaves the frame converted to opaque black.
        EXPECT_EQ(decoder.renderUntil(kEnd), c.loads);
        EXPECT_EQ(decoder.nextPacket(), c.packets);
        if (!c.loads) {
            EXPECT_EQ(pixelAt(decoder, 150, 100), (Rgba{0, 0, 0, 255}));
        }
    }
}

TEST_F(CdgDecoderTest, LoadRefusesWhatIsNotARegularFile) {
    const std::string song = write(baseScreen());
    const std::string folder = (dir_ / "folder").string();
    fs::create_directory(folder);
    const std::string link = (dir_ / "link.cdg").string();
    fs::create_symlink(song, link);
    const std::string fifo = (dir_ / "fifo.cdg").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = (dir_ / "missing.cdg").string();
    // A path with an embedded NUL byte and the empty string must be refused like the missing file.
    const std::string withNul = song + std::string(1, '\0') + "x";

    for (const std::string& path : {folder, link, fifo, missing, withNul, std::string()}) {
        SCOPED_TRACE(path);
        CdgDecoder decoder;
        // Each candidate gets a fresh decoder that first holds a good song, so the check shows
        // that a refusal drops it.
        ASSERT_TRUE(decoder.load(song));
        ASSERT_TRUE(decoder.renderUntil(kEnd));
        // A refused load also drops the lyrics loaded before it.
        EXPECT_FALSE(decoder.load(path));
        EXPECT_FALSE(decoder.loaded());
        EXPECT_FALSE(decoder.renderUntil(kEnd));
        EXPECT_EQ(pixelAt(decoder, 0, 0), (Rgba{0, 0, 0, 255}));
    }
}

TEST_F(CdgDecoderTest, ClearDropsTheLyricsAndShowsOpaqueBlack) {
    CdgDecoder decoder;
    ASSERT_TRUE(decoder.load(write(baseScreen())));
    ASSERT_TRUE(decoder.renderUntil(kEnd));
    ASSERT_EQ(indexAt(decoder, 0, 0), 9);
    decoder.clear();
    EXPECT_FALSE(decoder.loaded());
    EXPECT_FALSE(decoder.renderUntil(kEnd));
    EXPECT_EQ(pixelAt(decoder, 0, 0), (Rgba{0, 0, 0, 255}));
}

TEST_F(CdgDecoderTest, EachInstructionPaintsItsPixels) {
    using Builder = CdgPacketBuilder;
    struct Probe {
        int x, y, index;
    };
    struct Case {
        const char* name;
        void (*append)(Builder&);
        std::vector<Probe> probes;  // empty: the frame must stay as the base screen left it
    };
    // Each case appends packets to the base screen and probes colour indices. For the pattern
    // tile, row 0x21 keeps only its low five bits, giving tile row 1 (y 12..23), and column 2
    // covers x 12..17. Set bits take colour 4 and clear bits colour 3. Border probes show a
    // 6-pixel frame on the left and right and a 12-pixel frame at the top and bottom.
    const Case cases[] = {
        {"memory preset masks the colour and ignores the repeat",
         [](Builder& b) { b.memoryPreset(0x15, 7); },
         {{0, 0, 5}, {299, 215, 5}, {150, 100, 5}}},
        {"border preset paints only outside the inner area",
         [](Builder& b) { b.borderPreset(7); },
         {{5, 100, 7},
          {6, 100, 1},
          {293, 203, 1},
          {294, 203, 7},
          {150, 11, 7},
          {150, 12, 1},
          {150, 204, 7},
          {299, 215, 7},
          {0, 0, 7}}},
        {"tile block paints colour 1 where a bit is set, bit 5 leftmost",
         [](Builder& b) { b.tileBlock(3, 4, 0x21, 2, kPatternTile); },
         {{12, 12, 4},
          {13, 12, 3},
          {16, 12, 3},
          {17, 12, 4},
          {12, 13, 4},
          {14, 13, 3},
          {17, 14, 4},
          {12, 15, 3},
          {17, 23, 4},
          {16, 23, 3},
          {18, 12, 1},
          {12, 24, 1}}},
        {"tile block in the last tile fills x 294..299, y 204..215",
         [](Builder& b) { b.tileBlock(0, 6, 17, 49, kSolidTile); },
         {{294, 204, 6}, {299, 215, 6}, {293, 215, 1}, {299, 203, 1}}},
        {"tile block past the right edge draws nothing",
         [](Builder& b) { b.tileBlock(0, 6, 0, 50, kSolidTile); },
         {}},
        {"tile block past the bottom edge draws nothing",
         [](Builder& b) { b.tileBlock(0, 6, 18, 0, kSolidTile); },
         {}},
        {"xor tile combines with the old index",
         [](Builder& b) { b.tileBlock(2, 0x1C, 0, 0, kPatternTile, true); },
         {{0, 0, 9 ^ 0xC}, {1, 0, 9 ^ 2}, {6, 0, 1}}},
        {"xor tile of two zero colours changes nothing",
         [](Builder& b) { b.tileBlock(0, 0, 0, 0, kSolidTile, true); },
         {}},
        {"scroll preset right fills the uncovered columns",
         [](Builder& b) { b.scroll(0x13, 0x10, 0x00, false); },
         {{6, 0, 9}, {11, 11, 9}, {12, 0, 1}, {0, 0, 3}, {5, 215, 3}, {6, 12, 1}}},
        {"scroll preset down fills the uncovered rows",
         [](Builder& b) { b.scroll(4, 0x00, 0x10, false); },
         {{0, 12, 9}, {5, 23, 9}, {0, 24, 1}, {0, 0, 4}, {299, 11, 4}}},
        {"scroll copy up wraps the top rows to the bottom",
         [](Builder& b) { b.scroll(4, 0x00, 0x20, true); },
         {{0, 204, 9}, {5, 215, 9}, {6, 204, 1}, {0, 0, 1}, {0, 203, 1}}},
        {"scroll copy left wraps the left columns to the right",
         [](Builder& b) { b.scroll(4, 0x20, 0x00, true); },
         {{294, 0, 9}, {299, 11, 9}, {0, 0, 1}, {293, 0, 1}}},
        {"scroll preset diagonally up-left fills both edges",
         [](Builder& b) { b.scroll(4, 0x2F, 0x2F, false); },
         {{0, 0, 1}, {293, 0, 1}, {294, 0, 4}, {0, 204, 4}}},
        {"scroll with commands 0 and 0x30 changes nothing",
         [](Builder& b) { b.scroll(4, 0x30, 0x0F, true); },
         {}},
        {"command with high bits set still executes",
         [](Builder& b) { b.packet(0x49, 1, {2}); },
         {{0, 0, 2}}},
        {"command 8 is skipped", [](Builder& b) { b.packet(8, 1, {2}); }, {}},
        {"instruction 0x46 acts as a tile block",
         [](Builder& b) {
             // The instruction keeps its low six bits, giving 6, so this is a tile block. Its data
             // is colour 0, colour 5, row 0, column 1 and a first line with all six bits set. That
             // paints x 6..11 of y 0 with 5 and the rest of that tile with 0.
             b.packet(9, 0x46, {0, 5, 0, 1, 0x3F});
         },
         {{6, 0, 5}, {11, 0, 5}, {6, 1, 0}, {12, 0, 1}}},
        {"define transparent colour changes nothing",
         [](Builder& b) {
             // Instruction 28 with data must leave the frame byte for byte equal to the base
             // screen.
             b.packet(9, 28, {2, 2, 2, 2});
         },
         {}},
        {"colour table replaces one half of the palette",
         [](Builder& b) {
             Builder::ColorTable swapped{};
             // k ^ 1 swaps neighbouring entries, so the index-9 block at (0, 0) now shows the
             // colour of entry 8. Index 1, in the untouched low half, keeps its own colour.
             for (int k = 0; k < 8; ++k) swapped[k] = paletteColor(8 + (k ^ 1));
             b.colorTable(true, swapped);
         },
         {{0, 0, 8}, {6, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference decoder renders the base screen alone, so cases with no probes can compare
        // whole frames.
        CdgDecoder base;
        ASSERT_TRUE(base.load(write(baseScreen(), "base.cdg")));
        ASSERT_TRUE(base.renderUntil(kEnd));
        Builder builder = baseScreen();
        c.append(builder);
        CdgDecoder decoder;
        ASSERT_TRUE(decoder.load(write(builder)));
        ASSERT_TRUE(decoder.renderUntil(kEnd));
        if (c.probes.empty()) {
            EXPECT_EQ(decoder.pixels(), base.pixels());
        }
        for (const Probe& p : c.probes) {
            EXPECT_EQ(indexAt(decoder, p.x, p.y), p.index) << "at " << p.x << "," << p.y;
        }
    }
}

TEST_F(CdgDecoderTest, ColorTableScalesFourBitComponents) {
    struct Case {
        std::uint8_t b0, b1;
        Rgba expected;
    };
    // Each palette entry takes two bytes, of which only the low six bits count. Red is bits 5..2
    // of the first byte; green is bits 1..0 of the first byte followed by bits 5..4 of the second;
    // blue is bits 3..0 of the second. For {0x29, 0x17} that gives red 10 → 170, green 0b0101 = 5
    // → 85 and blue 7 → 119. The case {0xC0, 0xCF} shows that bits 6 and 7 are ignored.
    const Case cases[] = {
        {0x3F, 0x3F, {255, 255, 255, 255}}, {0x04, 0x00, {17, 0, 0, 255}},
        {0x03, 0x30, {0, 255, 0, 255}},     {0xC0, 0xCF, {0, 0, 255, 255}},
        {0x29, 0x17, {170, 85, 119, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << int(c.b0) << " " << int(c.b1));
        CdgPacketBuilder builder;
        // Entry 11 is the fourth of the high half.
        builder.memoryPreset(11).packet(9, 31, {0, 0, 0, 0, 0, 0, c.b0, c.b1});
        CdgDecoder decoder;
        ASSERT_TRUE(decoder.load(write(builder)));
        ASSERT_TRUE(decoder.renderUntil(kEnd));
        // The preset filled the whole screen with entry 11, so any pixel shows that entry.
        EXPECT_EQ(pixelAt(decoder, 42, 42), c.expected);
    }
}

TEST_F(CdgDecoderTest, RenderUntilExecutesThePacketsDueAtEachTime) {
    // After time t the packets 0..floor(300 t) have run, so nextPacket is floor(300 t) + 1, capped
    // at the count of 3001. For example, 9.999 s gives 2999.7 → 3000, and 100 s is capped at 3001.
    // NaN and ±infinity count as 0, so each of them steps back to 1.
    struct Step {
        double seconds;
        std::uint64_t nextPacket;
    };
    // 10 s of packets plus one.
    const Step steps[] = {
        {0.0, 1},      {1.0, 301},     {1.0, 301},    {kNaN, 1},       {5.0, 1501},  {-5.0, 1},
        {100.0, 3001}, {kInfinity, 1}, {100.0, 3001}, {-kInfinity, 1}, {10.0, 3001}, {9.999, 3000},
    };
    CdgPacketBuilder builder;
    builder.idle(3001);
    CdgDecoder decoder;
    ASSERT_TRUE(decoder.load(write(builder)));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.seconds);
        EXPECT_TRUE(decoder.renderUntil(step.seconds));
        EXPECT_EQ(decoder.nextPacket(), step.nextPacket);
    }
}

TEST_F(CdgDecoderTest, SteppingBackShowsWhatTheEarlierTimeShowed) {
    // Packet i paints tile i, so the frame tells how far the stream ran.
    CdgPacketBuilder builder;
    builder.memoryPreset(0);
    // Packet i XORs colour 15 over tile i modulo the 900 tiles (50 columns x 18 rows), so each
    // tile flips with every pass. The frame therefore depends on how many packets have run.
    for (int i = 0; i < 3000; ++i) {
        builder.tileBlock(0, 15, static_cast<std::uint8_t>((i / 50) % 18),
                          static_cast<std::uint8_t>(i % 50), kSolidTile, true);
    }
    const std::string path = write(builder);
    CdgDecoder decoder;
    ASSERT_TRUE(decoder.load(path));
    ASSERT_TRUE(decoder.renderUntil(5.0));
    const std::vector<std::uint8_t> atFive = decoder.pixels();
    ASSERT_TRUE(decoder.renderUntil(10.0));
    ASSERT_NE(decoder.pixels(), atFive);
    ASSERT_TRUE(decoder.renderUntil(5.0));
    // Packets 0..1500 are due at 5 s. The only Memory Preset is packet 0, so the step back
    // restarts there.
    EXPECT_EQ(decoder.nextPacket(), 1501u);
    EXPECT_EQ(decoder.pixels(), atFive);
}

// Random streams in which every instruction appears, with stray high bits and malformed packets.
CdgPacketBuilder randomStream(std::uint32_t seed, int packets, int presetOdds) {
    std::mt19937 random(seed);
    auto byte = [&] { return static_cast<std::uint8_t>(random() & 0xFF); };
    auto highBits = [&](std::uint8_t value) {
        // One byte in four gains random bits 6 and 7, which the decoder must ignore.
        return static_cast<std::uint8_t>(value | (random() % 4 == 0 ? byte() & 0xC0 : 0));
    };
    CdgPacketBuilder builder;
    for (int i = 0; i < packets; ++i) {
        CdgPacketBuilder::Data data{};
        for (auto& d : data) d = byte();
        // The data bytes are random, so colours, rows, columns and scroll fields take any value.
        // When presetOdds > 0, about one packet in presetOdds is instruction 1, a Memory Preset.
        // Otherwise the roll weights a fixed set of codes 40, 35, 5, 5, 4, 4 and 2 percent, and
        // the last 5 percent take a random instruction byte.
        const unsigned roll = random() % 100;
        std::uint8_t instruction = 0;
        if (presetOdds > 0 && static_cast<int>(random() % presetOdds) == 0) {
            instruction = 1;
        } else if (roll < 40) {
            instruction = 6;
        } else if (roll < 75) {
            instruction = 38;
        } else if (roll < 80) {
            instruction = 20;
        } else if (roll < 85) {
            instruction = 24;
        } else if (roll < 89) {
            instruction = 30;
        } else if (roll < 93) {
            instruction = 31;
        } else if (roll < 95) {
            instruction = 2;
        } else {
            instruction = byte();
        }
        // One packet in 50 gets a random command byte instead of 9, which makes most of those
        // packets ones the decoder skips.
        const std::uint8_t command = random() % 50 == 0 ? byte() : 9;
        builder.packet(highBits(command), highBits(instruction), data);
    }
    return builder;
}

TEST_F(CdgDecoderTest, EveryFrameMatchesAFullReplayWhateverTheOrderOfTimes) {
    struct Profile {
        const char* name;
        std::uint32_t seed;
        int presetOdds;  // about one Memory Preset in this many packets; 0 for none
    };
    const Profile profiles[] = {
        {"frequent presets", 1, 60},
        {"rare presets", 2, 900},
        {"no preset", 3, 0},
        {"preset almost every packet", 4, 2},
    };
    for (const Profile& profile : profiles) {
        SCOPED_TRACE(profile.name);
        const CdgPacketBuilder builder = randomStream(profile.seed, 3000, profile.presetOdds);
        const std::string path = write(builder);
        CdgDecoder decoder, replay;
        ASSERT_TRUE(decoder.load(path));
        ASSERT_TRUE(replay.load(path));
        std::mt19937 random(profile.seed);
        // 300 packets per second. The uniform times below reach half a second before 0 and after
        // the end.
        const double duration = builder.packetCount() / 300.0;
        for (int step = 0; step < 300; ++step) {
            double seconds = 0;
            const unsigned kind = random() % 10;
            const double packet = static_cast<double>(random() % builder.packetCount());
            if (kind < 6) {
                seconds = std::uniform_real_distribution<double>(-0.5, duration + 0.5)(random);
            } else if (kind < 8) {
                // Land exactly on a packet, or just before it.
                seconds = (packet + (kind == 6 ? 0.5 : -0.5)) / 300.0;
            } else if (kind < 9) {
                seconds = kNaN;
            } else {
                // A time just before the decoder's current position forces a short step back, the
                // case that restarts from a Memory Preset.
                seconds = decoder.nextPacket() / 300.0 - 0.01;
            }
            SCOPED_TRACE(::testing::Message() << "step " << step << " at " << seconds);
            ASSERT_TRUE(decoder.renderUntil(seconds));
            // reset brings the replay back to packet 0, so its frame is the full replay that every
            // restart must reproduce.
            replay.reset();
            ASSERT_TRUE(replay.renderUntil(seconds));
            ASSERT_EQ(decoder.nextPacket(), replay.nextPacket());
            ASSERT_EQ(decoder.pixels(), replay.pixels());
        }
    }
}

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    // The standard 64-bit FNV-1a offset basis and prime, applied byte by byte over the whole RGBA
    // frame.
    std::uint64_t hash = 14695981039346656037ull;
    for (std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 1099511628211ull;
    }
    return hash;
}

// A green border round a red page with a line of purple letters, drawn and then XOR-tinted, a cyan
// block, and scrolls that shift the page right, up, then left and down so that the blue fill of
// the first scroll wraps to the right edge. The hash pins the whole frame of that picture.
TEST_F(CdgDecoderTest, ComposedFileGivesItsKnownFrame) {
    CdgPacketBuilder builder = baseScreen();
    builder.borderPreset(2);
    const CdgPacketBuilder::TileBits letter = {0x1E, 0x21, 0x21, 0x21, 0x3F, 0x21,
                                               0x21, 0x21, 0x21, 0x00, 0x00, 0x00};
    // Sixteen letters at columns 1, 4, ..., 46 of tile row 8. Each is drawn in 15 over 1 and then
    // XORed with 6 on its set bits only, since the clear bits XOR with 0.
    for (std::uint8_t column = 1; column < 49; column += 3) {
        builder.tileBlock(1, 15, 8, column, letter);
        builder.tileBlock(0, 6, 8, column, letter, true);
    }
    builder.scroll(3, 0x10, 0x00, false).scroll(0, 0x00, 0x20, true);
    builder.colorTable(false, {0x000, 0xF00, 0x0F0, 0x00F, 0xFF0, 0x0FF, 0xF0F, 0x888});
    builder.tileBlock(4, 5, 3, 20, kSolidTile).packet(9, 28, {4});
    builder.idle(10).scroll(7, 0x20, 0x10, true);
    CdgDecoder decoder;
    ASSERT_TRUE(decoder.load(write(builder)));
    ASSERT_TRUE(decoder.renderUntil(kEnd));
    // Any change in how these instructions decode alters at least some bytes and almost surely the
    // hash.
    EXPECT_EQ(fnv1a(decoder.pixels()), 7496381727813016917ull);
}

}  // namespace
}  // namespace jexo::core
