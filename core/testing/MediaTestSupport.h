#pragma once

// Helpers shared by the media library tests.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/FileSystem.h"
#include "core/base/Records.h"

namespace jexo::core::testing {

// The songs as "id path|cdgPath" lines with the media folder `root` cut away.
inline std::vector<std::string> describeSongs(const std::vector<Song>& songs,
                                              const std::string& root) {
    std::vector<std::string> lines;
    for (const Song& song : songs) {
        std::string line = std::to_string(song.id) + " " + song.path.substr(root.size() + 1);
        if (!song.cdgPath.empty()) line += "|" + song.cdgPath.substr(root.size() + 1);
        lines.push_back(line);
    }
    return lines;
}

// The error `call` raises; fails the test when it raises none.
inline FileSystemError raisedError(const std::function<void()>& call) {
    try {
        call();
    } catch (const FileSystemError& error) {
        return error;
    }
    ADD_FAILURE() << "no error raised";
    return FileSystemError("", "", {});
}

inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace jexo::core::testing
