#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <string>

#include "core/testing/TempTree.h"
#include "platform/qt/media/MediaFileOpener.h"

namespace jexo::desktop {
namespace {

using jexo::core::testing::TempTree;

// The opener's answer for `path`; "no answer" when none came within a few seconds.
std::string answerFor(const std::string& path) {
    auto answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answered = answer->get_future();
    openMediaFileInBackground(path, [answer](std::string error) { answer->set_value(error); });
    if (answered.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        return "no answer";
    }
    return answered.get();
}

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
    // Many opens of a bad song in a row never use up the threads a good song needs.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(answerFor(fifo), "The media path is not a file.");
    EXPECT_EQ(answerFor(cases[0].path), "");
}

}  // namespace
}  // namespace jexo::desktop
