#pragma once

// Runs a piece of a test as a user without root's rights, so that permission
// cases (a folder of mode 000, a root-owned lost+found) can be shown where the
// tests run as root.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace jexo::core::testing {

// Gives a folder `mode` for the life of the object, and 0755 after it, so that
// the test's temporary tree can be removed by whoever runs the test.
class FolderMode {
  public:
    FolderMode(std::string path, mode_t mode) : path_(std::move(path)) {
        ::chmod(path_.c_str(), mode);
    }
    ~FolderMode() { ::chmod(path_.c_str(), 0755); }
    FolderMode(const FolderMode&) = delete;
    FolderMode& operator=(const FolderMode&) = delete;

  private:
    std::string path_;
};

// The text `probe` returns, computed as an unprivileged user: in a forked
// child that dropped root for nobody when this process runs as root, directly
// otherwise. Nothing when that cannot be arranged; the caller then skips.
// Whatever the child reaches on disk must be open to every user.
inline std::optional<std::string> runUnprivileged(const std::function<std::string()>& probe) {
    if (::geteuid() != 0) return probe();
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(pipeEnds[0]);
        const uid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0) {
            ::_exit(2);
        }
        const std::string found = probe();
        std::size_t written = 0;
        while (written < found.size()) {
            const ssize_t n = ::write(pipeEnds[1], found.data() + written, found.size() - written);
            if (n <= 0) ::_exit(3);
            written += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string result;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        result.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return result;
}

}  // namespace jexo::core::testing
