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

// The opener of production: on a thread of its own, below the window, asks whether the path is
// a regular file and only then opens it, without waiting (a FIFO put in a song's place answers
// at once instead of waiting for a writer). An open that hangs all the same (a network mount
// gone away) holds only its own thread: the background pool stays free for the next song and
// every other job. How long the caller waits for "done" is the caller's to bound.
void openMediaFileInBackground(std::string path, std::function<void(std::string error)> done);

}  // namespace jexo::desktop
