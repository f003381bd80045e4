#include <gtest/gtest.h>

#include <QCoreApplication>
#include <vector>

#include "platform/qt/remote/QtUiExecutor.h"
#include "platform/qt/system/UiDispatcher.h"

namespace jexo::desktop {
namespace {

// A burst of phone requests runs one per pass of the event loop, in the order
// posted, so the window is served between two of them; once the dispatcher
// refuses posts, what was handed over still runs.
TEST(QtUiExecutorTest, RunsOnePiecePerPassAndTheRestWhenTheDispatcherShutsDown) {
    struct Case {
        const char* name;
        bool shutDownAfterFirst;
        std::vector<std::vector<int>> ranAfterEachPass;
    };
    const Case cases[] = {
        {"one per pass", false, {{1}, {1, 2}, {1, 2, 3}}},
        {"dispatcher shut down", true, {{1}, {1, 2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiDispatcher dispatcher;
        QtUiExecutor executor(&dispatcher);
        std::vector<int> ran;
        for (int piece = 1; piece <= 3; ++piece) {
            ASSERT_TRUE(executor.post([&ran, piece] { ran.push_back(piece); }));
        }
        for (std::size_t pass = 0; pass < c.ranAfterEachPass.size(); ++pass) {
            QCoreApplication::processEvents();
            EXPECT_EQ(ran, c.ranAfterEachPass[pass]) << "pass " << pass;
            if (pass == 0 && c.shutDownAfterFirst) dispatcher.shutDown();
        }
        EXPECT_EQ(executor.post([] {}), !c.shutDownAfterFirst);
        QCoreApplication::processEvents();
    }
}

}  // namespace
}  // namespace jexo::desktop
