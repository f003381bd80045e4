#pragma once

// Where the program's files live. Everything for one user sits in the data
// folder "<local app data>/Orvelle/Jexo", where the local app data folder is
// LOCALAPPDATA when it is set and not empty, else XDG_DATA_HOME, else
// "$HOME/.local/share". The settings file jexo.json lives beside the nearest
// source checkout above the executable (so a developer build uses its own),
// else in the data folder.
//
// These functions only compute paths: they create nothing and check nothing
// but the checkout markers. A path that cannot be formed is empty, and every
// caller treats an empty path as an unavailable store. Each call reads the
// environment afresh; all may run on any thread. Paths are byte strings.

#include <string>

namespace jexo::desktop {

// "<data folder>/event-recovery.json"; empty when no local app data folder is
// known. The data folder is always taken as this path's folder.
std::string eventRecoveryPath();
// eventRecoveryPath() + ".bak"; empty when that is empty.
std::string eventRecoveryBackupPath();
// "<data folder>/appearance-settings.json", or empty.
std::string appearanceSettingsPath();
// "<data folder>/media-index-cache.tsv", or empty.
std::string mediaIndexCachePath();
// "<data folder>/local-settings.json", or empty.
std::string localSettingsPath();
// "<data folder>/session-playback-record.json" and ".txt"; the bare file name
// (a file in the current folder) when no data folder is known.
std::string sessionRecordJsonPath();
std::string sessionRecordTextPath();

// The folder that holds the running executable; empty when it cannot be read.
std::string executableFolderPath();

// True when `folder` holds a regular file CMakeLists.txt and the folders
// `platform` and `core` (links followed).
bool isSourceCheckoutRoot(const std::string& folder);

// jexo.json in the nearest source checkout root at or above the executable's
// folder (the file system root included), else in the data folder; empty when
// neither is known.
std::string settingsFilePath();

// Test seams. While a non-empty path is set, settingsFilePath() answers it
// instead of searching, and executableFolderPath() answers the given folder.
// An empty text restores the normal behaviour.
void overrideSettingsFilePath(const std::string& path);
void overrideExecutableFolderPath(const std::string& folder);

}  // namespace jexo::desktop
