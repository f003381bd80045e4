#pragma once

// Opening a performance's media file before it is handed to the player, off the UI thread, so
// that a slow or missing drive never stalls the window.

#include <functional>
#include <string>

namespace jexo::desktop {

// Opens the file at "path" and calls "done" exactly once, on any thread, with an empty text when
// the file is a readable regular file, else with the reason.
using MediaFileOpener =
    std::function<void(std::string path, std::function<void(std::string error)> done)>;

// The opener of production: the core file layer on the program's background pool.
void openMediaFileInBackground(std::string path, std::function<void(std::string error)> done);

}  // namespace jexo::desktop
