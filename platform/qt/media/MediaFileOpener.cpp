/*
 * Checks a media path on a detached thread and passes the callback an empty text when the path
 * names an openable regular file, else an error message.
 */
#include "platform/qt/media/MediaFileOpener.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "core/base/FileSystem.h"
#include "core/base/PosixFile.h"
#include "platform/qt/system/BackgroundPool.h"

namespace jexo::desktop {
namespace {

const char* const kNotAFile = "The media path is not a file.";

std::string checkMediaFile(const std::string& path) {
    const jexo::core::FileStatus status = jexo::core::followedStatus(path);
    if (status.error) return status.error.message();
    if (status.kind != jexo::core::FileKind::Regular) return kNotAFile;
    // Something else may stand at the path by now: O_NONBLOCK keeps a FIFO from holding the open
    // until a writer comes.
    const jexo::core::FileDescriptor file =
        jexo::core::openFile(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (!file.isOpen()) return std::strerror(errno);
    // The opened descriptor's own type decides, whatever followedStatus reported before.
    if (!jexo::core::isRegularFileDescriptor(file.get())) return kNotAFile;
    return {};
}

}  // namespace

void openMediaFileInBackground(std::string path, std::function<void(std::string error)> done) {
    try {
        std::thread([path, done] {
            runBelowTheWindow();
            done(checkMediaFile(path));
        }).detach();
    } catch (const std::system_error& error) {
        done(error.code().message());
    }
}

}  // namespace jexo::desktop
