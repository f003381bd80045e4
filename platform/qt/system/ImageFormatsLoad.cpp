#include "platform/qt/system/ImageFormatsLoad.h"

#include <QImageReader>
#include <system_error>

namespace jexo::desktop {

ImageFormatsLoad::ImageFormatsLoad() noexcept {
    try {
        // Listing the formats loads every plugin to ask what it reads.
        thread_ = std::thread([]() noexcept { QImageReader::supportedImageFormats(); });
    } catch (const std::system_error&) {
        // No thread to spare: Qt loads the plugins when it needs them.
    }
}

ImageFormatsLoad::~ImageFormatsLoad() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace jexo::desktop
