#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace jexo::core {

// Writes CD+Graphics packets (TV-graphics mode) one instruction at a time, for test fixtures and
// benchmark files. Arguments are stored as given, unmasked, so callers can also build packets that
// carry stray high bits.
class CdgPacketBuilder {
  public:
    using Data = std::array<std::uint8_t, 16>;
    using TileBits = std::array<std::uint8_t, 12>;
    // Each entry is 0xRGB: 4 bits of red, green and blue.
    using ColorTable = std::array<std::uint16_t, 8>;

    static constexpr std::uint8_t kCommand = 9;

    CdgPacketBuilder& packet(std::uint8_t command, std::uint8_t instruction,
                             const Data& data = {}) {
        const std::size_t at = bytes_.size();
        bytes_.resize(at + 24, 0);
        bytes_[at] = command;
        bytes_[at + 1] = instruction;
        for (std::size_t i = 0; i < data.size(); ++i) bytes_[at + 4 + i] = data[i];
        return *this;
    }

    // Packets of a different subcode mode, which the decoder skips.
    CdgPacketBuilder& idle(std::size_t count = 1) {
        bytes_.resize(bytes_.size() + 24 * count, 0);
        return *this;
    }

    CdgPacketBuilder& memoryPreset(std::uint8_t color, std::uint8_t repeat = 0) {
        return packet(kCommand, 1, Data{color, repeat});
    }

    CdgPacketBuilder& borderPreset(std::uint8_t color) { return packet(kCommand, 2, Data{color}); }

    // Line i of "bits" paints row i of the tile; bit 5 is the leftmost pixel.
    CdgPacketBuilder& tileBlock(std::uint8_t color0, std::uint8_t color1, std::uint8_t row,
                                std::uint8_t column, const TileBits& bits, bool xorMode = false) {
        Data data{color0, color1, row, column};
        for (std::size_t i = 0; i < bits.size(); ++i) data[4 + i] = bits[i];
        return packet(kCommand, xorMode ? 38 : 6, data);
    }

    // "horizontal" and "vertical" are the command bytes: 0x10 moves right or down, 0x20 left or up.
    CdgPacketBuilder& scroll(std::uint8_t fill, std::uint8_t horizontal, std::uint8_t vertical,
                             bool copyMode) {
        return packet(kCommand, copyMode ? 24 : 20, Data{fill, horizontal, vertical});
    }

    CdgPacketBuilder& colorTable(bool highHalf, const ColorTable& colors) {
        Data data{};
        for (std::size_t k = 0; k < colors.size(); ++k) {
            const int red = (colors[k] >> 8) & 0x0F;
            const int green = (colors[k] >> 4) & 0x0F;
            const int blue = colors[k] & 0x0F;
            data[2 * k] = static_cast<std::uint8_t>((red << 2) | (green >> 2));
            data[2 * k + 1] = static_cast<std::uint8_t>(((green & 0x03) << 4) | blue);
        }
        return packet(kCommand, highHalf ? 31 : 30, data);
    }

    CdgPacketBuilder& append(const CdgPacketBuilder& other) {
        bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
        return *this;
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::size_t packetCount() const { return bytes_.size() / 24; }

    bool writeTo(const std::string& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes_.data()),
                  static_cast<std::streamsize>(bytes_.size()));
        return static_cast<bool>(out);
    }

  private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace jexo::core
