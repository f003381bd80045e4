// Saves killed at random moments by SIGKILL, in a real process, must never
// cost the event: after every kill a load brings back either the event that
// was being saved or the one saved before, complete. JEXO_CRASH_ROUNDS sets
// the number of rounds (20 by default; the "crash" test label runs 1000).
// A burst of saves on the ordered writer, killed, keeps every save it
// acknowledged.
// The session playback record's file is held to the same: whole, old or new.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "platform/qt/store/recovery/RecoveryLoad.h"
#include "platform/qt/store/recovery/RecoverySave.h"
#include "platform/qt/tests/RecoveryCrashEvent.h"
#include "platform/qt/tests/SessionRecordCrashText.h"
#include "platform/qt/tests/TestSupport.h"

extern char** environ;

namespace jexo::desktop {
namespace {

using testing::CrashRoundEvent;
using testing::makeCrashRoundEvent;
using testing::writeFileBytes;

int crashRounds() {
    const char* text = std::getenv("JEXO_CRASH_ROUNDS");
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 20;
}

// The recovery document of a round's event, as a save of it writes it.
std::string documentOf(const CrashRoundEvent& event, const std::string& mediaFolder) {
    return recoveryDocumentText(event.model, mediaFolder, event.playbackPositionMs);
}

// A writing program (`program` with `args`), started with its standard output
// on a pipe.
class SaverProcess {
  public:
    SaverProcess(const char* program, std::vector<std::string> args) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        output_ = fds[0];
        if (spawned != 0) {
            close(output_);
            throw std::runtime_error("could not start the saver");
        }
    }
    ~SaverProcess() {
        killNow();
        close(output_);
    }

    // True once the saver reports its event built; false when it ended.
    bool waitUntilReady() {
        std::string line;
        return readLine(line) && line == "ready";
    }

    // The saver's next line of output, without its end; false once it ended
    // (after a kill, the lines it wrote before it still come).
    bool readLine(std::string& line) {
        line.clear();
        char c;
        while (read(output_, &c, 1) == 1) {
            if (c == '\n') return true;
            line += c;
        }
        return false;
    }

    void killNow() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int output_ = -1;
};

// Removes the temporary siblings that killed saves left behind and answers
// how many there were; a crash leaves them, and a thousand rounds of them
// would fill the disk.
int removeLeftovers(const std::string& folder) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".write-tmp.") != std::string::npos ||
            name.find(".copy-tmp.") != std::string::npos) {
            std::filesystem::remove(entry.path());
            ++count;
        }
    }
    return count;
}

class RecoveryCrashTest : public testing::StoreTest {};

TEST_F(RecoveryCrashTest, KilledSavesLeaveTheNewOrThePreviousEvent) {
    const std::string media = folder_.file("media");
    writeFileBytes(media + "/Ann Artist - First Song.mp3", "mp3 one");
    writeFileBytes(media + "/Ann Artist - First Song.cdg", "cdg one");
    writeFileBytes(media + "/Pop/Bob Band - Second Song.mp4", "mp4 two");
    writeFileBytes(media + "/Pop/Cy - Third.mp3", std::string(1000, 't'));

    // The window for the kill spans a few whole saves, so kills land before,
    // inside and between them.
    CrashRoundEvent previous = makeCrashRoundEvent(0, media);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(saveEventRecovery(previous.model, media, previous.playbackPositionMs));
    const auto saveTime = std::chrono::steady_clock::now() - started;
    const auto window = std::chrono::duration_cast<std::chrono::microseconds>(saveTime * 4);
    std::string previousText = documentOf(previous, media);

    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay(0, window.count());

    const int rounds = crashRounds();
    int newer = 0;
    int older = 0;
    int lost = 0;
    int damaged = 0;
    int leftovers = 0;
    for (int round = 1; round <= rounds; ++round) {
        const std::string expected =
            documentOf(makeCrashRoundEvent(static_cast<std::uint32_t>(round), media), media);
        {
            SaverProcess saver(JEXO_RECOVERY_CRASH_SAVER, {std::to_string(round), media});
            ASSERT_TRUE(saver.waitUntilReady()) << "round " << round;
            std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
            saver.killNow();
        }
        leftovers += removeLeftovers(dataFolder());

        const RecoveredEvent event = loadEventRecovery("");
        const RecoveryLoadResult result = event.result;
        const std::string loaded =
            result == RecoveryLoadResult::Loaded
                ? recoveryDocumentText(event.model, event.mediaFolder, event.playbackPositionMs)
                : std::string();
        if (loaded == expected) {
            ++newer;
            previousText = expected;
        } else if (loaded == previousText) {
            ++older;
        } else if (result == RecoveryLoadResult::Loaded) {
            ++lost;
            ADD_FAILURE() << "round " << round << " loaded another event";
        } else {
            ++damaged;
            ADD_FAILURE() << "round " << round << " load gave " << static_cast<int>(result);
        }
    }
    std::cout << "crash rounds: " << rounds << ", new event: " << newer
              << ", previous event: " << older << ", lost: " << lost << ", damaged: " << damaged
              << ", temporary files left by killed saves: " << leftovers << ", seed " << seed
              << ", kill window " << window.count() << " us\n";
    RecordProperty("rounds", rounds);
    RecordProperty("lost", lost);
    RecordProperty("damaged", damaged);
    EXPECT_EQ(lost + damaged, 0);
}

// A burst of saves queued on the ordered writer, each acknowledged once its
// save reports the files written, killed at a random moment: the file then
// holds one of the events handed over, never one older than the last
// acknowledged.
TEST_F(RecoveryCrashTest, KilledBurstKeepsEveryAcknowledgedSave) {
    const std::string media = folder_.file("media");
    writeFileBytes(media + "/Ann Artist - First Song.mp3", "mp3 one");
    writeFileBytes(media + "/Pop/Bob Band - Second Song.mp4", "mp4 two");

    // Pauses up to one save long between hand-overs, so that some saves wait
    // and are replaced by newer ones while others are written on their own.
    constexpr std::uint32_t kBurst = 8;
    CrashRoundEvent first = makeCrashRoundEvent(1, media);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(saveEventRecovery(first.model, media, first.playbackPositionMs));
    const auto saveTime = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    const std::string longestGap = std::to_string(saveTime.count());

    // A whole burst, unkilled, sets the window for the kills: they land
    // before, inside and after it.
    std::uint32_t onDisk = 1;
    std::chrono::microseconds window{};
    {
        SaverProcess saver(JEXO_RECOVERY_CRASH_SAVER,
                           {"burst", "2", std::to_string(kBurst), longestGap, media});
        ASSERT_TRUE(saver.waitUntilReady());
        const auto burstStarted = std::chrono::steady_clock::now();
        std::string line;
        while (saver.readLine(line) && line != "done") {
        }
        ASSERT_EQ(line, "done");
        window = std::chrono::duration_cast<std::chrono::microseconds>(
            (std::chrono::steady_clock::now() - burstStarted) * 6 / 5);
        onDisk = 1 + kBurst;
    }

    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay(0, window.count());
    // Each round builds its burst's events first: a third of the rounds of the
    // single saves keeps the plain suite quick.
    const int rounds = std::max(crashRounds() / 3, 1);
    int acknowledgedRounds = 0;
    int newerThanAcknowledged = 0;
    for (int round = 1; round <= rounds; ++round) {
        const std::uint32_t firstOfBurst = 2 + static_cast<std::uint32_t>(round) * kBurst;
        std::optional<std::uint32_t> acknowledged;
        {
            SaverProcess saver(
                JEXO_RECOVERY_CRASH_SAVER,
                {"burst", std::to_string(firstOfBurst), std::to_string(kBurst), longestGap, media});
            ASSERT_TRUE(saver.waitUntilReady()) << "round " << round;
            std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
            saver.killNow();
            std::string line;
            while (saver.readLine(line)) {
                if (line.starts_with("ack ")) {
                    const auto acked = static_cast<std::uint32_t>(std::stoul(line.substr(4)));
                    EXPECT_TRUE(!acknowledged || acked > *acknowledged) << "acks out of order";
                    acknowledged = acked;
                }
            }
        }
        removeLeftovers(dataFolder());

        const RecoveredEvent event = loadEventRecovery("");
        ASSERT_EQ(event.result, RecoveryLoadResult::Loaded)
            << "round " << round << ", seed " << seed;
        const auto loaded = static_cast<std::uint32_t>(event.playbackPositionMs);
        const bool handedOver =
            loaded == onDisk || (loaded >= firstOfBurst && loaded < firstOfBurst + kBurst);
        EXPECT_TRUE(handedOver) << "round " << round << " loaded event " << loaded << ", seed "
                                << seed;
        if (acknowledged) {
            EXPECT_GE(loaded, *acknowledged)
                << "round " << round << " lost an acknowledged save, seed " << seed;
        }
        EXPECT_EQ(recoveryDocumentText(event.model, event.mediaFolder, event.playbackPositionMs),
                  documentOf(makeCrashRoundEvent(loaded, media), media))
            << "round " << round << ", seed " << seed;
        if (acknowledged) ++acknowledgedRounds;
        if (acknowledged && loaded > *acknowledged) ++newerThanAcknowledged;
        onDisk = loaded;
    }
    std::cout << "burst rounds: " << rounds << ", with a save acknowledged: " << acknowledgedRounds
              << ", file newer than the last acknowledged: " << newerThanAcknowledged << ", seed "
              << seed << ", kill window " << window.count() << " us\n";
}

TEST_F(RecoveryCrashTest, KilledSessionRecordWritesLeaveAWholeFile) {
    std::filesystem::create_directories(dataFolder());
    const std::string path = dataFile("session-playback-record.json");
    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay(0, 50000);
    // Each round waits for a first whole file, flushed to disk: a quarter of
    // the recovery rounds keeps the plain suite quick.
    const int rounds = std::max(crashRounds() / 4, 1);
    for (int round = 1; round <= rounds; ++round) {
        {
            SaverProcess writer(JEXO_SESSION_RECORD_CRASH_WRITER, {path});
            ASSERT_TRUE(writer.waitUntilReady()) << "round " << round;
            std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
            writer.killNow();
        }
        removeLeftovers(dataFolder());
        const std::string text = testing::readFileBytes(path);
        const std::string marker = "\"mediaFolder\":\"/media/";
        const std::size_t at = text.find(marker);
        ASSERT_NE(at, std::string::npos) << "round " << round << ", seed " << seed;
        const auto written = static_cast<std::uint32_t>(
            std::strtoul(text.c_str() + at + marker.size(), nullptr, 10));
        EXPECT_EQ(text, testing::sessionRecordCrashText(written))
            << "round " << round << ", seed " << seed;
    }
}

}  // namespace
}  // namespace jexo::desktop
