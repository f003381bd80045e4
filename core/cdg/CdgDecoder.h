#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jexo::core {

// Packets of the CD+Graphics stream per second of media time.
inline constexpr std::uint64_t kCdgPacketsPerSecond = 300;
// Largest lyrics file load accepts.
inline constexpr std::uint64_t kCdgMaxFileBytes = 67108864;
inline constexpr std::size_t kCdgPacketBytes = 24;
inline constexpr int kCdgScreenColumns = 300;
inline constexpr int kCdgScreenRows = 216;
inline constexpr std::size_t kCdgScreenPixels = kCdgScreenColumns * kCdgScreenRows;
// Size of the RGBA frame: red, green, blue, alpha per pixel, row-major.
inline constexpr std::size_t kCdgFrameBytes = kCdgScreenPixels * 4;

// Decodes the TV-graphics mode of a CD+Graphics lyrics file into a 300 x 216 RGBA frame for any
// media time. An instance may be loaded on one thread and then handed to another; it is used on
// one thread at a time. Nothing is thrown and nothing is reported: every failure is a false
// result. All planes are allocated once, at construction, so rendering never allocates.
class CdgDecoder {
  public:
    using Color = std::array<std::uint8_t, 3>;

    // A decoder with nothing loaded: black palette, blank screen and a frame of all zero bytes
    // (black with alpha 0).
    CdgDecoder();
    ~CdgDecoder();
    CdgDecoder(const CdgDecoder&) = delete;
    CdgDecoder& operator=(const CdgDecoder&) = delete;

    // Clears the decoder, then loads the lyrics file at "path" (UTF-8). Refuses a symbolic link,
    // anything that is not a regular file, a size outside 1 .. kCdgMaxFileBytes, a short read, a
    // file whose size changed while it was read, and a file shorter than one 24-byte packet; a
    // trailing partial packet is dropped. On true the stream is back at its start and the first
    // renderUntil converts the frame; on false the decoder stays cleared.
    bool load(const std::string& path);

    // Brings the screen to media time "seconds" (NaN, infinite and negative times count as 0; at
    // time 0 packet 0 is due) and converts the frame where the screen or palette changed. A time
    // earlier than the previous one restarts from the last Memory Preset before it, or from packet
    // 0 when there is none, and gives the frame a replay from packet 0 would give. Returns false
    // only when nothing is loaded, and then changes nothing.
    bool renderUntil(double seconds);

    // Back to the start of the stream: default palette (entries 0..14 black, 15 white), blank
    // screen, frame due for conversion. The packets and the loaded state stay.
    void reset();

    // Converts the whole screen through the palette into the frame, opaque.
    void refreshPixels();

    // Drops the lyrics: nothing loaded, default palette, blank screen, frame converted to opaque
    // black.
    void clear();

    // The RGBA frame, always exactly kCdgFrameBytes long.
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    bool loaded() const { return loaded_; }
    // Packets before this index are reflected in the screen.
    std::uint64_t nextPacket() const { return nextPacket_; }

  private:
    void executePacket(std::uint64_t index);
    void loadColorTable(const std::uint8_t* data, int firstIndex);
    void drawTileBlock(const std::uint8_t* data, bool xorMode);
    void scroll(const std::uint8_t* data, bool copyMode);
    void memoryPreset(const std::uint8_t* data);
    void borderPreset(const std::uint8_t* data);
    void indexPackets();
    void restartBefore(std::uint64_t target);
    void resetPalette();
    void markDirty(int top, int bottom, int left, int right);
    void markAllDirty();
    void markClean();
    void convertArea(int top, int bottom, int left, int right);

    std::vector<std::uint8_t> packets_;
    std::vector<std::uint8_t> screen_;
    std::vector<std::uint8_t> scratch_;
    std::vector<std::uint8_t> pixels_;
    std::array<Color, 16> palette_{};
    std::uint64_t nextPacket_ = 0;
    bool loaded_ = false;
    bool dirty_ = true;
    // While dirty, the rectangle of the frame that may no longer match the screen, so that a tick
    // that draws a few tiles converts only them; a palette or whole-screen change covers it all.
    int dirtyTop_ = 0;
    int dirtyBottom_ = kCdgScreenRows;
    int dirtyLeft_ = 0;
    int dirtyRight_ = kCdgScreenColumns;

    // Positions of the packets a step back may restart from, found once at load: every Memory
    // Preset repaints the whole screen, so the screen after one depends on no earlier packet, and
    // the palette there is set by the latest load of each half of the colour table before it.
    std::vector<std::uint32_t> memoryPresets_;
    std::vector<std::uint32_t> lowColorLoads_;
    std::vector<std::uint32_t> highColorLoads_;
};

}  // namespace jexo::core
