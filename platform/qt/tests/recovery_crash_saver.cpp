// The crash tests' saver, killed by the tests while it saves.
//
//   recovery_crash_saver <round> <media folder>
// builds the event of one round and saves it to the recovery file again and
// again until it is killed.
//
//   recovery_crash_saver burst <first round> <count> <longest gap us> <media folder>
// hands the events of rounds first .. first + count - 1, in that order, to
// the ordered file writer, a random pause of up to the longest gap between
// them, and writes "ack <round>" as each save reports its files written. Then
// "done" once every save is written; it waits to be killed.
//
// Both write "ready" on standard output once their events are built, so that
// the tests kill them while they save. The recovery file lives in the data
// folder that LOCALAPPDATA names.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/store/recovery/RecoverySave.h"
#include "platform/qt/system/OrderedWriter.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/tests/RecoveryCrashEvent.h"

namespace {

using jexo::desktop::testing::CrashRoundEvent;
using jexo::desktop::testing::makeCrashRoundEvent;

// One whole line in one write, so that a kill never leaves half of it.
void say(const std::string& line) {
    const std::string text = line + "\n";
    if (write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::_Exit(1);
    }
}

int saveForever(std::uint32_t round, const std::string& mediaFolder) {
    const CrashRoundEvent event = makeCrashRoundEvent(round, mediaFolder);
    say("ready");
    for (;;) {
        if (!jexo::desktop::saveEventRecovery(event.model, mediaFolder, event.playbackPositionMs)) {
            std::fputs("save failed\n", stderr);
            return 1;
        }
    }
}

int saveBurst(std::uint32_t first, std::uint32_t count, long longestGapUs,
              const std::string& mediaFolder) {
    std::vector<std::shared_ptr<jexo::desktop::RecoverySnapshot>> snapshots;
    for (std::uint32_t i = 0; i < count; ++i) {
        const CrashRoundEvent event = makeCrashRoundEvent(first + i, mediaFolder);
        auto snapshot = std::make_shared<jexo::desktop::RecoverySnapshot>();
        snapshot->records = event.model.shareRecords();
        snapshot->mediaFolder = mediaFolder;
        snapshot->playbackPositionMs = event.playbackPositionMs;
        snapshots.push_back(std::move(snapshot));
    }
    std::mt19937 random(first);
    std::uniform_int_distribution<long> gap(0, longestGapUs);
    say("ready");
    for (std::uint32_t i = 0; i < count; ++i) {
        jexo::desktop::WriteJob job;
        job.path = jexo::desktop::eventRecoveryPath();
        job.write = [snapshot = snapshots[i]] {
            return jexo::desktop::writeRecoverySnapshot(*snapshot);
        };
        const std::uint32_t round = first + i;
        job.written = [round](const jexo::desktop::FileResult& result) {
            if (result) say("ack " + std::to_string(round));
        };
        jexo::desktop::fileWriter().submit(std::move(job));
        std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
    }
    jexo::desktop::fileWriter().drain();
    say("done");
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3) {
            return saveForever(static_cast<std::uint32_t>(std::stoul(argv[1])), argv[2]);
        }
        if (argc == 6 && std::string(argv[1]) == "burst") {
            return saveBurst(static_cast<std::uint32_t>(std::stoul(argv[2])),
                             static_cast<std::uint32_t>(std::stoul(argv[3])), std::stol(argv[4]),
                             argv[5]);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fputs(
        "usage: recovery_crash_saver <round> <media folder>\n"
        "       recovery_crash_saver burst <first round> <count> <longest gap us> <media folder>\n",
        stderr);
    return 2;
}
