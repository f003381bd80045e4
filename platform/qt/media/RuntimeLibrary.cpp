#include "platform/qt/media/RuntimeLibrary.h"

#include <dlfcn.h>

namespace jexo::desktop {

RuntimeLibrary::RuntimeLibrary(const std::string& soname) : soname_(soname) {
    handle_ = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        throw MediaPlayerError("Jexo could not load " + soname + " (" +
                               (reason != nullptr ? reason : "unknown error") + ").");
    }
}

void* RuntimeLibrary::address(const char* name) const {
    dlerror();
    void* found = dlsym(handle_, name);
    if (found == nullptr) {
        throw MediaPlayerError("Jexo could not find " + std::string(name) + " in " + soname_ + ".");
    }
    return found;
}

}  // namespace jexo::desktop
