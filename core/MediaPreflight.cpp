#include "core/MediaPreflight.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FileSystem.h"
#include "core/MediaScan.h"
#include "core/Text.h"

namespace jexo::core {
namespace {

// Opens the file for reading and checks that what opened is still a regular
// file. The open neither follows a link nor waits on a FIFO swapped into the
// file's place after its status was read.
bool opensAsRegularFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
}

bool isRegularFile(const std::string& path) {
    const FileStatus status = ownStatus(path);
    return !status.error && status.kind == FileKind::Regular;
}

bool isMp3Format(const std::string& format) { return asciiLowercase(format) == "mp3"; }

}  // namespace

bool isReadableFile(const std::string& path) {
    return isRegularFile(path) && opensAsRegularFile(path);
}

std::string resolveSongCdgPath(const Song& song) {
    if (!song.cdgPath.empty() && isRegularFile(song.cdgPath)) return song.cdgPath;
    return findCdgPartner(song.path);
}

PreflightStatus probeSongMedia(const Song& song) {
    if (!isRegularFile(song.path)) return PreflightStatus::MissingMedia;
    if (!opensAsRegularFile(song.path)) return PreflightStatus::UnreadableMedia;
    if (!isMp3Format(song.format)) return PreflightStatus::Ok;
    const std::string lyrics = resolveSongCdgPath(song);
    if (lyrics.empty()) return PreflightStatus::MissingCdg;
    return isReadableFile(lyrics) ? PreflightStatus::Ok : PreflightStatus::UnreadableCdg;
}

}  // namespace jexo::core
