#include "core/cdg/CdgDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/base/PosixFile.h"

namespace jexo::core {

namespace {

constexpr std::uint8_t kTvGraphicsCommand = 9;
constexpr std::uint8_t kMemoryPreset = 1;
constexpr std::uint8_t kBorderPreset = 2;
constexpr std::uint8_t kTileBlock = 6;
constexpr std::uint8_t kScrollPreset = 20;
constexpr std::uint8_t kScrollCopy = 24;
constexpr std::uint8_t kLoadColorTableLow = 30;
constexpr std::uint8_t kLoadColorTableHigh = 31;
constexpr std::uint8_t kTileBlockXor = 38;

constexpr std::size_t kDataOffset = 4;
constexpr int kTileColumns = 6;
constexpr int kTileRows = 12;
constexpr int kBorderColumns = 6;
constexpr int kBorderRows = 12;
// Every area that changes starts and ends on a tile column, so pixels convert six at a time.
static_assert(kCdgScreenColumns % kTileColumns == 0 && kBorderColumns == kTileColumns);

// The RGBA bytes of every two neighbouring colour indices, first index in the low 4 bits, from the
// RGBA bytes of the 16 colours: one lookup converts two pixels.
std::array<std::uint64_t, 256> pairTable(const std::array<std::uint8_t, 16 * 4>& colors) {
    std::array<std::uint64_t, 256> pairs{};
    for (std::size_t both = 0; both < pairs.size(); ++both) {
        std::uint8_t bytes[8];
        std::memcpy(bytes, &colors[4 * (both & 0x0F)], 4);
        std::memcpy(bytes + 4, &colors[4 * (both >> 4)], 4);
        std::memcpy(&pairs[both], bytes, sizeof bytes);
    }
    return pairs;
}

// Converts "count" colour indices (a multiple of 6) to RGBA through a pair table.
void convertRun(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                const std::uint64_t* pairs) {
    for (std::size_t i = 0; i < count; i += 6) {
        const std::uint64_t first = pairs[(in[i] & 0x0F) | ((in[i + 1] & 0x0F) << 4)];
        const std::uint64_t second = pairs[(in[i + 2] & 0x0F) | ((in[i + 3] & 0x0F) << 4)];
        const std::uint64_t third = pairs[(in[i + 4] & 0x0F) | ((in[i + 5] & 0x0F) << 4)];
        std::memcpy(out + 4 * i, &first, 8);
        std::memcpy(out + 4 * i + 8, &second, 8);
        std::memcpy(out + 4 * i + 16, &third, 8);
    }
}

// Writes one RGBA colour "count" times. A preset or a cleared screen is a run of one index; copying
// what is already written, in doubling blocks, converts it at the speed of memcpy.
void fillRun(std::uint8_t* out, const std::uint8_t* rgba, std::size_t count) {
    std::memcpy(out, rgba, 4);
    for (std::size_t done = 1; done < count;) {
        const std::size_t copied = std::min(done, count - done);
        std::memcpy(out + 4 * done, out, 4 * copied);
        done += copied;
    }
}

// The latest packet position in "positions" (ascending) that lies before "limit", or -1.
std::int64_t lastBefore(const std::vector<std::uint32_t>& positions, std::uint64_t limit) {
    const auto it = std::lower_bound(positions.begin(), positions.end(), limit);
    if (it == positions.begin()) return -1;
    return *(it - 1);
}

}  // namespace

CdgDecoder::CdgDecoder()
    : screen_(kCdgScreenPixels, 0), scratch_(kCdgScreenPixels, 0), pixels_(kCdgFrameBytes, 0) {}

CdgDecoder::~CdgDecoder() = default;

bool CdgDecoder::load(const std::string& path) {
    clear();
    // A path with a NUL inside would silently name a shorter path.
    if (path.find('\0') != std::string::npos) return false;
    std::uint64_t fileSize = 0;
    const FileDescriptor file = openRegularFileForReading(path, fileSize);
    if (!file.isOpen() || fileSize < 1 || fileSize > kCdgMaxFileBytes) return false;
    const auto size = static_cast<std::size_t>(fileSize);
    try {
        packets_.resize(size);
        // A file that grew or shrank while it was read is refused.
        if (readAll(file.get(), reinterpret_cast<char*>(packets_.data()), size) !=
                static_cast<ssize_t>(size) ||
            !atEndOfFile(file.get())) {
            clear();
            return false;
        }
        packets_.resize(size / kCdgPacketBytes * kCdgPacketBytes);
        if (packets_.empty()) {
            clear();
            return false;
        }
        indexPackets();
    } catch (const std::bad_alloc&) {
        clear();
        return false;
    }
    loaded_ = true;
    reset();
    return true;
}

bool CdgDecoder::renderUntil(double seconds) {
    if (!loaded_) return false;
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const std::uint64_t total = packets_.size() / kCdgPacketBytes;
    std::uint64_t target = total;
    if (seconds < static_cast<double>(total) / kCdgPacketsPerSecond) {
        const auto due = static_cast<std::uint64_t>(std::floor(seconds * kCdgPacketsPerSecond)) + 1;
        target = std::min(due, total);
    }
    if (target < nextPacket_) restartBefore(target);
    while (nextPacket_ < target) {
        const std::uint64_t index = nextPacket_++;
        executePacket(index);
    }
    if (dirty_) {
        convertArea(dirtyTop_, dirtyBottom_, dirtyLeft_, dirtyRight_);
        markClean();
    }
    return true;
}

void CdgDecoder::reset() {
    nextPacket_ = 0;
    resetPalette();
    std::memset(screen_.data(), 0, kCdgScreenPixels);
    markAllDirty();
}

void CdgDecoder::refreshPixels() { convertArea(0, kCdgScreenRows, 0, kCdgScreenColumns); }

void CdgDecoder::convertArea(int top, int bottom, int left, int right) {
    if (top >= bottom || left >= right) return;
    std::array<std::uint8_t, 16 * 4> colors{};
    for (std::size_t i = 0; i < 16; ++i) {
        colors[4 * i] = palette_[i][0];
        colors[4 * i + 1] = palette_[i][1];
        colors[4 * i + 2] = palette_[i][2];
        colors[4 * i + 3] = 255;
    }
    if (left == 0 && right == kCdgScreenColumns) {
        // Whole rows lie next to each other and convert as one run.
        const std::size_t first = static_cast<std::size_t>(top) * kCdgScreenColumns;
        const std::size_t count = static_cast<std::size_t>(bottom - top) * kCdgScreenColumns;
        const std::uint8_t* in = screen_.data() + first;
        std::uint8_t* out = pixels_.data() + 4 * first;
        if (std::memcmp(in, in + 1, count - 1) == 0) {
            fillRun(out, &colors[4 * (in[0] & 0x0F)], count);
        } else {
            convertRun(in, out, count, pairTable(colors).data());
        }
        return;
    }
    const auto pairs = pairTable(colors);
    for (int y = top; y < bottom; ++y) {
        const std::size_t first = static_cast<std::size_t>(y) * kCdgScreenColumns + left;
        convertRun(screen_.data() + first, pixels_.data() + 4 * first,
                   static_cast<std::size_t>(right - left), pairs.data());
    }
}

void CdgDecoder::clear() {
    std::vector<std::uint8_t>().swap(packets_);
    std::vector<std::uint32_t>().swap(memoryPresets_);
    std::vector<std::uint32_t>().swap(lowColorLoads_);
    std::vector<std::uint32_t>().swap(highColorLoads_);
    loaded_ = false;
    reset();
    refreshPixels();
    markClean();
}

void CdgDecoder::markDirty(int top, int bottom, int left, int right) {
    dirty_ = true;
    dirtyTop_ = std::min(dirtyTop_, top);
    dirtyBottom_ = std::max(dirtyBottom_, bottom);
    dirtyLeft_ = std::min(dirtyLeft_, left);
    dirtyRight_ = std::max(dirtyRight_, right);
}

void CdgDecoder::markAllDirty() { markDirty(0, kCdgScreenRows, 0, kCdgScreenColumns); }

void CdgDecoder::markClean() {
    dirty_ = false;
    dirtyTop_ = kCdgScreenRows;
    dirtyBottom_ = 0;
    dirtyLeft_ = kCdgScreenColumns;
    dirtyRight_ = 0;
}

void CdgDecoder::resetPalette() {
    palette_.fill(Color{0, 0, 0});
    palette_[15] = Color{255, 255, 255};
}

void CdgDecoder::indexPackets() {
    const std::size_t total = packets_.size() / kCdgPacketBytes;
    for (std::size_t i = 0; i < total; ++i) {
        const std::uint8_t* packet = packets_.data() + i * kCdgPacketBytes;
        if ((packet[0] & 0x3F) != kTvGraphicsCommand) continue;
        const auto position = static_cast<std::uint32_t>(i);
        switch (packet[1] & 0x3F) {
            case kMemoryPreset:
                memoryPresets_.push_back(position);
                break;
            case kLoadColorTableLow:
                lowColorLoads_.push_back(position);
                break;
            case kLoadColorTableHigh:
                highColorLoads_.push_back(position);
                break;
            default:
                break;
        }
    }
}

// Puts the decoder in the state a replay from packet 0 reaches just after the last Memory Preset
// before "target", so that a step back replays only the packets the screen still shows.
void CdgDecoder::restartBefore(std::uint64_t target) {
    const std::int64_t preset = lastBefore(memoryPresets_, target);
    if (preset < 0) {
        reset();
        return;
    }
    const auto position = static_cast<std::uint64_t>(preset);
    resetPalette();
    const std::uint8_t* base = packets_.data() + kDataOffset;
    if (const std::int64_t low = lastBefore(lowColorLoads_, position); low >= 0) {
        loadColorTable(base + low * kCdgPacketBytes, 0);
    }
    if (const std::int64_t high = lastBefore(highColorLoads_, position); high >= 0) {
        loadColorTable(base + high * kCdgPacketBytes, 8);
    }
    memoryPreset(base + position * kCdgPacketBytes);
    nextPacket_ = position + 1;
}

void CdgDecoder::executePacket(std::uint64_t index) {
    const std::uint8_t* packet = packets_.data() + index * kCdgPacketBytes;
    if ((packet[0] & 0x3F) != kTvGraphicsCommand) return;
    const std::uint8_t* data = packet + kDataOffset;
    switch (packet[1] & 0x3F) {
        case kMemoryPreset:
            memoryPreset(data);
            break;
        case kBorderPreset:
            borderPreset(data);
            break;
        case kTileBlock:
            drawTileBlock(data, false);
            break;
        case kScrollPreset:
            scroll(data, false);
            break;
        case kScrollCopy:
            scroll(data, true);
            break;
        case kLoadColorTableLow:
            loadColorTable(data, 0);
            break;
        case kLoadColorTableHigh:
            loadColorTable(data, 8);
            break;
        case kTileBlockXor:
            drawTileBlock(data, true);
            break;
        default:
            // Define Transparent Colour and every unknown instruction change nothing.
            break;
    }
}

void CdgDecoder::memoryPreset(const std::uint8_t* data) {
    // The repeat counter is ignored: repainting again gives the same screen.
    std::memset(screen_.data(), data[0] & 0x0F, kCdgScreenPixels);
    markAllDirty();
}

void CdgDecoder::borderPreset(const std::uint8_t* data) {
    const std::uint8_t color = data[0] & 0x0F;
    std::uint8_t* top = screen_.data();
    std::memset(top, color, kBorderRows * kCdgScreenColumns);
    std::memset(top + (kCdgScreenRows - kBorderRows) * kCdgScreenColumns, color,
                kBorderRows * kCdgScreenColumns);
    for (int y = kBorderRows; y < kCdgScreenRows - kBorderRows; ++y) {
        std::uint8_t* line = top + y * kCdgScreenColumns;
        std::memset(line, color, kBorderColumns);
        std::memset(line + kCdgScreenColumns - kBorderColumns, color, kBorderColumns);
    }
    markAllDirty();
}

void CdgDecoder::drawTileBlock(const std::uint8_t* data, bool xorMode) {
    const std::uint8_t color0 = data[0] & 0x0F;
    const std::uint8_t color1 = data[1] & 0x0F;
    const int top = (data[2] & 0x1F) * kTileRows;
    const int left = (data[3] & 0x3F) * kTileColumns;
    if (top >= kCdgScreenRows || left >= kCdgScreenColumns) return;
    const int height = std::min(kTileRows, kCdgScreenRows - top);
    const int width = std::min(kTileColumns, kCdgScreenColumns - left);
    for (int i = 0; i < height; ++i) {
        const std::uint8_t bits = data[4 + i];
        std::uint8_t* line = screen_.data() + (top + i) * kCdgScreenColumns + left;
        for (int j = 0; j < width; ++j) {
            const std::uint8_t color = ((bits >> (5 - j)) & 1) ? color1 : color0;
            line[j] = xorMode ? ((line[j] & 0x0F) ^ color) : color;
        }
    }
    markDirty(top, top + height, left, left + width);
}

void CdgDecoder::scroll(const std::uint8_t* data, bool copyMode) {
    const std::uint8_t fill = data[0] & 0x0F;
    const int horizontal = data[1] & 0x30;
    const int vertical = data[2] & 0x30;
    const int dx = horizontal == 0x10 ? kTileColumns : horizontal == 0x20 ? -kTileColumns : 0;
    const int dy = vertical == 0x10 ? kTileRows : vertical == 0x20 ? -kTileRows : 0;
    if (dx == 0 && dy == 0) return;

    std::memcpy(scratch_.data(), screen_.data(), kCdgScreenPixels);
    const int shift = dx < 0 ? -dx : dx;
    const int kept = kCdgScreenColumns - shift;
    for (int y = 0; y < kCdgScreenRows; ++y) {
        std::uint8_t* out = screen_.data() + y * kCdgScreenColumns;
        int sourceRow = y - dy;
        if (sourceRow < 0 || sourceRow >= kCdgScreenRows) {
            if (!copyMode) {
                std::memset(out, fill, kCdgScreenColumns);
                continue;
            }
            sourceRow = (sourceRow + kCdgScreenRows) % kCdgScreenRows;
        }
        const std::uint8_t* in = scratch_.data() + sourceRow * kCdgScreenColumns;
        if (dx >= 0) {
            // Columns 0 .. dx-1 have their source left of the screen.
            std::memcpy(out + shift, in, kept);
            if (copyMode) {
                std::memcpy(out, in + kept, shift);
            } else {
                std::memset(out, fill, shift);
            }
        } else {
            // The last -dx columns have their source right of the screen.
            std::memcpy(out, in + shift, kept);
            if (copyMode) {
                std::memcpy(out + kept, in, shift);
            } else {
                std::memset(out + kept, fill, shift);
            }
        }
    }
    markAllDirty();
}

void CdgDecoder::loadColorTable(const std::uint8_t* data, int firstIndex) {
    for (int k = 0; k < 8; ++k) {
        const std::uint8_t b0 = data[2 * k];
        const std::uint8_t b1 = data[2 * k + 1];
        const int red = (b0 >> 2) & 0x0F;
        const int green = ((b0 & 0x03) << 2) | ((b1 >> 4) & 0x03);
        const int blue = b1 & 0x0F;
        palette_[firstIndex + k] =
            Color{static_cast<std::uint8_t>(red * 17), static_cast<std::uint8_t>(green * 17),
                  static_cast<std::uint8_t>(blue * 17)};
    }
    markAllDirty();
}

}  // namespace jexo::core
