#pragma once

// Loads Qt's image format plugins on a thread of its own once the GUI runs,
// so that the first image the operator window reads (the menu bar's overflow
// button's icon, made with the window although the button stays hidden)
// finds them loaded instead of loading them on the UI thread. Qt's plugin
// loader is shared and locked: should the window ask before the thread is
// done, it waits for or loads what it needs, which costs only the time.
// Make it after the QApplication and destroy it before: the destructor waits
// for the thread. Never throws; without a thread Qt loads the plugins when it
// first needs them.

#include <thread>

namespace jexo::desktop {

class ImageFormatsLoad {
  public:
    ImageFormatsLoad() noexcept;
    ~ImageFormatsLoad();
    ImageFormatsLoad(const ImageFormatsLoad&) = delete;
    ImageFormatsLoad& operator=(const ImageFormatsLoad&) = delete;

  private:
    std::thread thread_;
};

}  // namespace jexo::desktop
