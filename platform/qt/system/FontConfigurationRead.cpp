#include "platform/qt/system/FontConfigurationRead.h"

#include <fontconfig/fontconfig.h>

#include <system_error>
#include <thread>

namespace jexo::desktop {

void startFontConfigurationRead() noexcept {
    try {
        // Nothing waits for it: a process that ends first cuts it off.
        std::thread([]() noexcept { FcInit(); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: Qt reads the configuration when it needs it.
    }
}

}  // namespace jexo::desktop
