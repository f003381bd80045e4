// Arbitrary bytes as a media index cache file. Inputs whose first byte is odd
// get a valid header and ROOT line for the fuzz media folder, so that the folder
// and song lines behind them are reached too. A cache the reader accepts must
// hold songs numbered 1..n with increasing paths inside the media folder.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/media/MediaIndexCache.h"

namespace {

struct FuzzFolder {
    FuzzFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "jexo-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) __builtin_trap();
        base = std::filesystem::canonical(pattern).string();
        root = base + "/media";
        cache = base + "/media-index-cache.tsv";
        std::filesystem::create_directories(root + "/a/b");
        for (const char* name : {"/a/x.mp3", "/a/x.cdg", "/b.mp4", "/a/b/c.mkv"}) {
            std::ofstream(root + name).put('x');
        }
    }
    ~FuzzFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }

    std::string base;
    std::string root;
    std::string cache;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FuzzFolder folder;
    const bool withHeader = size > 0 && (data[0] & 1) != 0;
    const bool verifyFiles = size > 0 && (data[0] & 2) != 0;
    {
        std::ofstream out(folder.cache, std::ios::binary | std::ios::trunc);
        if (withHeader) out << "JEXO_MEDIA_INDEX_V5\r\nROOT\t" << folder.root << "\r\n";
        if (size > 0) out.write(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    const std::optional<jexo::core::MediaIndexCacheContent> cached =
        jexo::core::readMediaIndexCache(folder.cache, folder.root, {}, verifyFiles);
    if (!cached) return 0;
    const std::vector<jexo::core::Song>& songs = cached->index.songs;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        if (songs[i].id != i + 1) __builtin_trap();
        if (songs[i].path.rfind(folder.root + "/", 0) != 0) __builtin_trap();
        if (i > 0 && !(songs[i - 1].path < songs[i].path)) __builtin_trap();
    }
    return 0;
}
