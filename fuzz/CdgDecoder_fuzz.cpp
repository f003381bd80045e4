// Feeds arbitrary bytes through CdgDecoder::load and renders them at arbitrary times. Whenever
// time steps back, the frame must equal the one a replay from packet 0 gives.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "core/cdg/CdgDecoder.h"

namespace {

using jexo::core::CdgDecoder;

// The one scratch file every input is written to, kept open for writing.
struct LyricsFile {
    std::string path;
    int fd = -1;
};

LyricsFile& lyricsFile() {
    static LyricsFile file;
    return file;
}

void removeLyricsFile() { ::unlink(lyricsFile().path.c_str()); }

bool writeLyrics(const std::uint8_t* data, std::size_t size) {
    LyricsFile& file = lyricsFile();
    if (file.fd < 0) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cdg-fuzz-XXXXXX";
        file.fd = ::mkstemp(pattern.data());
        if (file.fd < 0) return false;
        file.path = pattern;
        std::atexit(removeLyricsFile);
    }
    return ::ftruncate(file.fd, static_cast<off_t>(size)) == 0 &&
           ::pwrite(file.fd, data, size, 0) == static_cast<ssize_t>(size);
}

// Two bytes name one render time: a few values are the special ones, the rest spread from a little
// before the start to a little past the end of the stream.
double timeFrom(const std::uint8_t* bytes, double duration) {
    const unsigned value = bytes[0] | (bytes[1] << 8);
    switch (value) {
        case 0xFFFF:
            return std::numeric_limits<double>::quiet_NaN();
        case 0xFFFE:
            return std::numeric_limits<double>::infinity();
        case 0xFFFD:
            return -std::numeric_limits<double>::infinity();
        default:
            return value / 65535.0 * (duration * 1.2 + 0.1) - 0.05;
    }
}

CdgDecoder& decoder() {
    static CdgDecoder instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t times = (data[0] & 3) + 1;
    if (size < 1 + 2 * times) return 0;
    const std::uint8_t* timeBytes = data + 1;
    const std::uint8_t* file = timeBytes + 2 * times;
    const std::size_t fileSize = size - 1 - 2 * times;
    if (!writeLyrics(file, fileSize)) __builtin_trap();

    CdgDecoder& subject = decoder();
    const bool loaded = subject.load(lyricsFile().path);
    if (loaded != (fileSize >= jexo::core::kCdgPacketBytes)) __builtin_trap();

    static std::vector<std::uint8_t> stepped(jexo::core::kCdgFrameBytes);
    const double duration = static_cast<double>(fileSize / jexo::core::kCdgPacketBytes) / 300.0;
    for (std::size_t i = 0; i < times; ++i) {
        const double seconds = timeFrom(timeBytes + 2 * i, duration);
        const std::uint64_t before = subject.nextPacket();
        if (subject.renderUntil(seconds) != loaded) __builtin_trap();
        if (subject.pixels().size() != jexo::core::kCdgFrameBytes) __builtin_trap();
        if (!loaded || subject.nextPacket() >= before) continue;
        // Replay the same time from packet 0 and compare.
        const std::uint64_t packet = subject.nextPacket();
        stepped = subject.pixels();
        subject.reset();
        subject.renderUntil(seconds);
        if (subject.nextPacket() != packet || subject.pixels() != stepped) __builtin_trap();
    }
    return 0;
}
