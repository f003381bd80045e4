// The crash test's saver: builds the event of one round and saves it to the
// recovery file again and again until it is killed. Writes "ready" on its
// standard output once the event is built, so that the test kills it while
// it saves. Usage: recovery_crash_saver <round> <media folder>; the recovery
// file lives in the data folder that LOCALAPPDATA names.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/qt/store/recovery/RecoverySave.h"
#include "platform/qt/tests/RecoveryCrashEvent.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: recovery_crash_saver <round> <media folder>\n", stderr);
        return 2;
    }
    try {
        const auto round = static_cast<std::uint32_t>(std::stoul(argv[1]));
        const std::string mediaFolder = argv[2];
        const jexo::desktop::testing::CrashRoundEvent event =
            jexo::desktop::testing::makeCrashRoundEvent(round, mediaFolder);
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        for (;;) {
            if (!jexo::desktop::saveEventRecovery(event.model, mediaFolder,
                                                  event.playbackPositionMs)) {
                std::fputs("save failed\n", stderr);
                return 1;
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
