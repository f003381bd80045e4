#pragma once

// Shared by the media benchmarks: the synthetic media tree they run on and the
// reference commands they are compared with in the same run.

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace jexo::bench {

// The tree named by JEXO_BENCH_MEDIA_TREE (the compare scripts make it), else a
// small tree made once by make-media-tree.sh in the temporary folder, so that a
// plain run of the program measures something.
inline const std::string& benchMediaTree() {
    static const std::string tree = [] {
        if (const char* given = std::getenv("JEXO_BENCH_MEDIA_TREE"); given && *given) {
            return std::string(given);
        }
        const std::string root =
            (std::filesystem::temp_directory_path() / "jexo-bench-default-tree").string();
        const std::string script =
            (std::filesystem::path(__FILE__).parent_path() / "make-media-tree.sh").string();
        if (std::system(("'" + script + "' '" + root + "' 2000 200 100").c_str()) != 0) {
            throw std::runtime_error("could not make the media tree");
        }
        return root;
    }();
    return tree;
}

// Runs a shell command with its output discarded; throws when it fails.
inline void runQuietly(const std::string& command) {
    if (std::system((command + " > /dev/null").c_str()) != 0) {
        throw std::runtime_error("command failed: " + command);
    }
}

// The reference folder walk: every entry's last-write time and path.
inline void findPrintf(const std::string& root) {
    runQuietly("find '" + root + "' -printf '%T@ %p\\n'");
}

// The reference walk that also asks every entry's size, so that each file's
// status is read, as the careful scan reads it.
inline void findPrintfSizes(const std::string& root) {
    runQuietly("find '" + root + "' -printf '%s %T@ %p\\n'");
}

// Peak resident memory of this process so far, in MiB.
inline double peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace jexo::bench
