#pragma once

// What the benchmarks that drive the recovery store or the operator window
// share: a throw-away data folder and an event of a given size over a media
// tree of small generated files.

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/event/EventModel.h"
#include "platform/qt/system/StorePaths.h"

namespace jexo::bench {

inline void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

inline double secondsOf(const std::chrono::steady_clock::duration& span) {
    return std::chrono::duration<double>(span).count();
}

// A temporary folder, removed at the end, that holds the data folder and the
// media folders: LOCALAPPDATA points into it, and with Settings::InFolder the
// settings file too, so every store path of the program lands in it.
class BenchFolder {
  public:
    enum class Settings { Untouched, InFolder };

    // "pattern" is a folder name ending in XXXXXX, as mkdtemp wants it.
    BenchFolder(const char* pattern, Settings settings) {
        std::string path = (std::filesystem::temp_directory_path() / pattern).string();
        if (mkdtemp(path.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = path;
        setenv("LOCALAPPDATA", path_.c_str(), 1);
        if (settings == Settings::InFolder) {
            jexo::desktop::overrideSettingsFilePath(path_ + "/jexo.json");
        }
    }
    ~BenchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The media index cache's path in the data folder, its folder made.
inline std::string mediaIndexCacheInDataFolder() {
    const std::string path = jexo::desktop::mediaIndexCachePath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return path;
}

// Fills "model" with an event whose songs are files of a media tree
// "Artist N/Artist N - Song M.mp3" written below "mediaFolder": every seventh
// singer away, the history and the queue spread over the songs and singers,
// and a performance playing.
inline void fillBenchEvent(core::EventModel& model, const std::string& mediaFolder, int singers,
                           int queued, int history, int songs) {
    std::vector<std::uint32_t> songIds;
    for (int i = 0; i < songs; ++i) {
        const std::string artist = "Artist " + std::to_string(i / 10);
        const std::string title = "Song " + std::to_string(i);
        const std::string folder = mediaFolder + "/" + artist;
        std::filesystem::create_directories(folder);
        const std::string path = folder + "/" + artist + " - " + title + ".mp3";
        std::ofstream(path) << path;
        songIds.push_back(model.insertSong(
            core::Song{0, path, title, artist, "mp3", path.substr(0, path.size() - 3) + "cdg"}));
    }
    std::vector<std::uint32_t> singerIds;
    for (int i = 0; i < singers; ++i) {
        singerIds.push_back(model.addSinger("Singer " + std::to_string(i)));
        if (i % 7 == 3) model.setSingerState(singerIds.back(), core::SingerState::Away);
    }
    for (int i = 0; i < history; ++i) {
        model.restoreHistoryEntry(songIds[(i * 7) % songs],
                                  static_cast<std::int32_t>(singerIds[i % singers]), "",
                                  1700000000.0 + i * 240.5);
    }
    for (int i = 0; i < queued; ++i) {
        model.enqueueForSinger(songIds[(i * 13) % songs], singerIds[i % singers]);
    }
    model.advance();
    model.setPlaybackStatus(core::PlaybackStatus::Playing);
}

}  // namespace jexo::bench
