#pragma once

// Runs a piece of a test as a user without root's rights, so that permission
// cases (a folder of mode 000, a root-owned lost+found) can be shown where the
// tests run as root.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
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

// The text `probe` returns, computed in a forked child that runs as an
// unprivileged user: it drops root for nobody when this process runs as root.
// Nothing when the child cannot be made or cannot drop root; the caller then
// skips. A child that does not end within `limit` (a fork of a multi-threaded
// process can inherit a lock no thread will release), or that ends otherwise
// than by answering, is killed and fails the test, and nothing is answered.
// Whatever the child reaches on disk must be open to every user; a failed
// expectation inside `probe` is not seen by the test.
inline std::optional<std::string> runUnprivileged(
    const std::function<std::string()>& probe,
    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return std::nullopt;
    }
    constexpr int kCouldNotDropRoot = 2;
    if (child == 0) {
        ::close(pipeEnds[0]);
        const uid_t nobody = 65534;
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
             ::setresuid(nobody, nobody, nobody) != 0)) {
            ::_exit(kCouldNotDropRoot);
        }
        std::string found;
        try {
            found = probe();
        } catch (...) {
            ::_exit(3);
        }
        std::size_t written = 0;
        while (written < found.size()) {
            const ssize_t n = ::write(pipeEnds[1], found.data() + written, found.size() - written);
            if (n <= 0) ::_exit(3);
            written += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto remainingMs = [deadline] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    };
    std::string result;
    char buffer[4096];
    bool ended = false;
    while (true) {
        pollfd readable{pipeEnds[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, remainingMs());
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ended = got == 0;
            break;
        }
        result.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    // The child closes its end as it exits; it has a moment more to be gone.
    int status = 0;
    pid_t waited = 0;
    while (ended && (waited = ::waitpid(child, &status, WNOHANG)) == 0 && remainingMs() > 0) {
        ::usleep(1000);
    }
    if (waited != child) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "the unprivileged child did not end within " << limit.count()
                      << " ms and was killed";
        return std::nullopt;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCouldNotDropRoot) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the unprivileged child ended without answering (wait status " << status
                      << ")";
        return std::nullopt;
    }
    return result;
}

}  // namespace jexo::core::testing
