#pragma once

// Reads the desktop's font configuration (fontconfig's files and font
// caches) on a thread of its own, so that the first text the operator window
// lays out finds it read instead of reading it on the UI thread. Qt takes
// the library's one shared copy; should Qt ask before the thread is done,
// the library reads a second copy and keeps one, which costs only the time.
// Call once, before the GUI starts; never throws. Without a thread Qt reads
// the configuration itself when it first needs it.

namespace jexo::desktop {

void startFontConfigurationRead() noexcept;

}  // namespace jexo::desktop
