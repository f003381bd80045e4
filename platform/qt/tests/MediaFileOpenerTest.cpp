#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QThreadPool>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/PosixFile.h"
#include "core/testing/TempTree.h"
#include "platform/qt/media/MediaFileOpener.h"
#include "platform/qt/system/BackgroundPool.h"

namespace jexo::desktop {
namespace {

using jexo::core::PosixFileCalls;
using jexo::core::ScopedFileCalls;
using jexo::core::testing::TempTree;

// The opener's answer for `path`, once it comes.
std::shared_future<std::string> startOpening(const std::string& path) {
    auto answer = std::make_shared<std::promise<std::string>>();
    std::shared_future<std::string> answered = answer->get_future().share();
    openMediaFileInBackground(path, [answer](std::string error) { answer->set_value(error); });
    return answered;
}

// The answer; "no answer" when none came within a few seconds.
std::string answerOf(const std::shared_future<std::string>& answered) {
    if (answered.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        return "no answer";
    }
    return answered.get();
}

std::string answerFor(const std::string& path) { return answerOf(startOpening(path)); }

// Real file calls, except that an open of `path` runs `beforeOpen` first, on the opening thread.
class OpenWithPrelude : public PosixFileCalls {
  public:
    OpenWithPrelude(std::string path, std::function<void()> beforeOpen)
        : path_(std::move(path)), beforeOpen_(std::move(beforeOpen)) {}

    int open(const char* path, int flags, mode_t mode) override {
        if (path == path_) beforeOpen_();
        return PosixFileCalls::open(path, flags, mode);
    }

  private:
    std::string path_;
    std::function<void()> beforeOpen_;
};

// What stands in a song's place decides the answer at once: a FIFO, which a plain open would
// wait on for a writer, is no file, and no answer waits for anything.
TEST(MediaFileOpenerTest, AnswersAtOnceForWhatStandsAtThePath) {
    TempTree tree;
    const std::string fifo = tree.path("song.mp4");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string path;
        std::string answer;
    };
    const Case cases[] = {
        {"regular file", tree.file("song.mp3", "tone"), ""},
        {"FIFO", fifo, "The media path is not a file."},
        {"folder", tree.folder("folder.mkv"), "The media path is not a file."},
        {"missing", tree.path("gone.mp3"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answerFor(c.path), c.answer);
    }
}

// A FIFO put in the song's place after the opener found a file there, and before it opens it,
// is still answered at once: the open does not wait for a writer.
TEST(MediaFileOpenerTest, AFifoThatTakesTheFilesPlaceBeforeTheOpenIsAnsweredAtOnce) {
    TempTree tree;
    const std::string song = tree.file("song.mp3", "tone");
    const std::string fifo = tree.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    OpenWithPrelude calls(song, [&] { std::rename(fifo.c_str(), song.c_str()); });
    const ScopedFileCalls scope(calls);

    const std::shared_future<std::string> answered = startOpening(song);
    EXPECT_EQ(answerOf(answered), "The media path is not a file.");
    // An open that waits all the same is let go, so that it ends before the file calls do.
    if (answered.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        const int writer = ::open(song.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        answered.wait();
        if (writer >= 0) ::close(writer);
    }
}

// Opens that hang (a network mount gone away), more of them than the background pool has
// threads, neither keep the next song from opening nor wait for the pool.
TEST(MediaFileOpenerTest, OpensThatHangLeaveTheNextSongItsOwnOpen) {
    TempTree tree;
    const std::string hung = tree.file("hung.mp4", "video");
    const std::string next = tree.file("next.mp3", "tone");
    std::promise<void> mountBack;
    const std::shared_future<void> mountIsBack = mountBack.get_future().share();
    OpenWithPrelude calls(hung, [mountIsBack] { mountIsBack.wait(); });
    const ScopedFileCalls scope(calls);

    std::vector<std::shared_future<std::string>> hanging;
    for (int i = 0; i <= backgroundPool()->maxThreadCount(); ++i) {
        hanging.push_back(startOpening(hung));
    }
    EXPECT_EQ(answerFor(next), "");
    EXPECT_EQ(hanging.front().wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    mountBack.set_value();
    for (const auto& answered : hanging) EXPECT_EQ(answerOf(answered), "");
}

}  // namespace
}  // namespace jexo::desktop
