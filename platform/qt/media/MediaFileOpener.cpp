#include "platform/qt/media/MediaFileOpener.h"

#include <fcntl.h>

#include <QThreadPool>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/base/PosixFile.h"
#include "platform/qt/system/BackgroundPool.h"

namespace jexo::desktop {
namespace {

std::string checkMediaFile(const std::string& path) {
    const jexo::core::FileDescriptor file = jexo::core::openFile(path, O_RDONLY | O_CLOEXEC);
    if (!file.isOpen()) return std::strerror(errno);
    if (!jexo::core::isRegularFileDescriptor(file.get())) return "The media path is not a file.";
    return {};
}

}  // namespace

void openMediaFileInBackground(std::string path, std::function<void(std::string error)> done) {
    backgroundPool()->start([path = std::move(path), done = std::move(done)] {
        runBelowTheWindow();
        done(checkMediaFile(path));
    });
}

}  // namespace jexo::desktop
