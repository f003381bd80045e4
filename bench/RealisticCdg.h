#pragma once

// The realistic 4-minute CD+Graphics file the lyrics benchmarks decode, generated packet by
// packet.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "core/testing/CdgPacketBuilder.h"

namespace jexo::bench {

using jexo::core::CdgPacketBuilder;

inline constexpr int kFilePackets = 72000;  // 4 minutes
inline constexpr int kPagePackets = 3600;   // a new page of lyrics every 12 s
inline constexpr double kTickSeconds = 0.033;

// A karaoke file as lyrics files are made: each page starts with repeated Memory Presets, a
// border and both colour tables, draws eight lines of glyph tiles, then wipes each glyph with XOR
// tiles as it is sung. Some pages roll up by scrolling; the palette cycles now and then; idle
// packets fill the time between events.
inline CdgPacketBuilder realisticFile() {
    std::mt19937 random(20240601);
    CdgPacketBuilder file;
    for (int page = 0; page < kFilePackets / kPagePackets; ++page) {
        const std::size_t pageStart = file.packetCount();
        const auto background = static_cast<std::uint8_t>(random() % 4);
        for (int i = 0; i < 8; ++i) file.memoryPreset(background, static_cast<std::uint8_t>(i));
        file.borderPreset(background);
        file.colorTable(false, {0x000, 0x00A, 0xA00, 0x0A0, 0xFFF, 0xFF0, 0x0FF, 0xF0F});
        file.colorTable(true, {0x444, 0x888, 0xCCC, 0xF80, 0x08F, 0x8F0, 0xF08, 0xFFF});

        struct Glyph {
            std::uint8_t row, column;
        };
        std::vector<Glyph> glyphs;
        for (std::uint8_t row = 2; row < 17; row += 2) {
            const int width = 30 + static_cast<int>(random() % 17);
            const int first = (50 - width) / 2;
            for (int column = first; column < first + width; ++column) {
                if (random() % 7 == 0) continue;  // a space between words
                CdgPacketBuilder::TileBits bits{};
                for (auto& line : bits) line = static_cast<std::uint8_t>(random() & 0x3F);
                for (std::uint8_t half = 0; half < 2; ++half) {
                    file.tileBlock(background, 4, row + half, static_cast<std::uint8_t>(column),
                                   bits);
                }
                glyphs.push_back({row, static_cast<std::uint8_t>(column)});
            }
        }

        // The sung part: each glyph is wiped two pixel columns at a time by XOR tiles, with
        // palette changes and, on some pages, scrolls between.
        std::vector<CdgPacketBuilder> events;
        const bool rollsUp = page % 5 == 4;
        for (std::size_t g = 0; g < glyphs.size(); ++g) {
            for (const std::uint8_t columns : {0x30, 0x0C, 0x03}) {
                CdgPacketBuilder::TileBits column{};
                column.fill(columns);
                CdgPacketBuilder wipe;
                for (std::uint8_t half = 0; half < 2; ++half) {
                    wipe.tileBlock(0, 1, glyphs[g].row + half, glyphs[g].column, column, true);
                }
                events.push_back(wipe);
            }
            if (g % 60 == 59) {
                const auto cycled = static_cast<std::uint16_t>(random() & 0xFFF);
                CdgPacketBuilder change;
                change.colorTable(true, {0x444, 0x888, 0xCCC, cycled, 0x08F, 0x8F0, 0xF08, 0xFFF});
                events.push_back(change);
            }
            if (rollsUp && g % 40 == 39) {
                CdgPacketBuilder roll;
                roll.scroll(background, 0x00, 0x20, g % 80 == 79);
                events.push_back(roll);
            }
        }
        std::size_t eventPackets = 0;
        for (const auto& event : events) eventPackets += event.packetCount();
        const std::size_t used = file.packetCount() - pageStart + eventPackets;
        const std::size_t idle = kPagePackets > used ? kPagePackets - used : 0;
        for (std::size_t e = 0; e < events.size(); ++e) {
            file.append(events[e]);
            file.idle(idle * (e + 1) / events.size() - idle * e / events.size());
        }
    }
    return file;
}

}  // namespace jexo::bench
