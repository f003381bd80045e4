#include "platform/qt/system/StorePaths.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace jexo::desktop {
namespace {

std::mutex overridesMutex;
std::string settingsFileOverride;
std::string executableFolderOverride;

std::string readOverride(const std::string& value) {
    std::lock_guard lock(overridesMutex);
    return value;
}

std::string nonEmptyEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string localAppDataFolder() {
    if (std::string folder = nonEmptyEnvironment("LOCALAPPDATA"); !folder.empty()) return folder;
    // XDG_DATA_HOME counts only when absolute, as the XDG base directory rules say.
    if (std::string folder = nonEmptyEnvironment("XDG_DATA_HOME"); folder.starts_with('/')) {
        return folder;
    }
    if (std::string home = nonEmptyEnvironment("HOME"); !home.empty()) {
        return home + "/.local/share";
    }
    return {};
}

std::string dataFolderFile(const char* name) {
    const std::string recovery = eventRecoveryPath();
    if (recovery.empty()) return {};
    return std::filesystem::path(recovery).parent_path().append(name).string();
}

bool isStatus(const std::filesystem::path& path, std::filesystem::file_type type) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    return !error && status.type() == type;
}

}  // namespace

std::string eventRecoveryPath() {
    const std::string base = localAppDataFolder();
    if (base.empty()) return {};
    return std::filesystem::path(base).append("Orvelle").append("Jexo").append(
        "event-recovery.json");
}

std::string eventRecoveryBackupPath() {
    std::string path = eventRecoveryPath();
    if (!path.empty()) path += ".bak";
    return path;
}

std::string appearanceSettingsPath() { return dataFolderFile("appearance-settings.json"); }

std::string mediaIndexCachePath() { return dataFolderFile("media-index-cache.tsv"); }

std::string localSettingsPath() { return dataFolderFile("local-settings.json"); }

std::string sessionRecordJsonPath() {
    std::string path = dataFolderFile("session-playback-record.json");
    return path.empty() ? std::string("session-playback-record.json") : path;
}

std::string sessionRecordTextPath() {
    std::string path = dataFolderFile("session-playback-record.txt");
    return path.empty() ? std::string("session-playback-record.txt") : path;
}

std::string executableFolderPath() {
    if (std::string folder = readOverride(executableFolderOverride); !folder.empty()) {
        return folder;
    }
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) return {};
    return executable.parent_path().string();
}

bool isSourceCheckoutRoot(const std::string& folder) {
    const std::filesystem::path root(folder);
    return isStatus(root / "CMakeLists.txt", std::filesystem::file_type::regular) &&
           isStatus(root / "platform", std::filesystem::file_type::directory) &&
           isStatus(root / "core", std::filesystem::file_type::directory);
}

std::string settingsFilePath() {
    if (std::string path = readOverride(settingsFileOverride); !path.empty()) return path;
    if (const std::string start = executableFolderPath(); !start.empty()) {
        std::filesystem::path folder(start);
        for (;;) {
            if (isSourceCheckoutRoot(folder.string())) return (folder / "jexo.json").string();
            // The root itself is tested before the walk ends.
            if (folder == folder.root_path()) break;
            folder = folder.parent_path();
            if (folder.empty()) break;
        }
    }
    return dataFolderFile("jexo.json");
}

void overrideSettingsFilePath(const std::string& path) {
    std::lock_guard lock(overridesMutex);
    settingsFileOverride = path;
}

void overrideExecutableFolderPath(const std::string& folder) {
    std::lock_guard lock(overridesMutex);
    executableFolderOverride = folder;
}

}  // namespace jexo::desktop
