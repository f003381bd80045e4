#pragma once

#include <string>

#include "platform/qt/media/MediaPlayer.h"

namespace jexo::desktop {

// A shared library loaded while the program runs rather than by the loader before main: libmpv
// and libavformat bring some two hundred libraries with them, whose loading and binding would
// otherwise come before the operator window's first paint. The library stays loaded for the
// life of the process.
class RuntimeLibrary {
  public:
    // Loads "soname". Throws MediaPlayerError naming it when it cannot be loaded.
    explicit RuntimeLibrary(const std::string& soname);

    // The function "name" of the library. Throws MediaPlayerError naming the library and the
    // function when the library lacks it.
    template <typename Function>
    Function function(const char* name) const {
        return reinterpret_cast<Function>(address(name));
    }

  private:
    void* address(const char* name) const;

    std::string soname_;
    void* handle_ = nullptr;
};

}  // namespace jexo::desktop
