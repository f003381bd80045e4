/*
 * Checks how recovery files are archived and how damaged ones are set aside. The fixture pins the
 * name tick so every archive folder and preserved name is predictable, and each case wipes the
 * data folder before planting primary and backup files with known bytes. The tests then compare
 * both the paths returned and the data folder's listing, so that a file left behind, or an extra
 * file created, is caught. The fault sweep reruns one archive under each injected file-call fault
 * and requires either both originals untouched or a complete archive.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <tuple>

#include "platform/qt/store/recovery/RecoveryArchive.h"
#include "platform/qt/system/VerifiedFile.h"
#include "platform/qt/tests/FaultyFileCalls.h"
#include "platform/qt/tests/TestSupport.h"

namespace jexo::desktop {
namespace {

using testing::Fault;
using testing::readFileBytes;
using testing::sweepFaults;
using testing::writeFileBytes;

// The tick every name is built from; with attempt 0 the first archive folder is
// recovery-archives/event-17000000000001234-0.
constexpr std::int64_t kTicks = 17000000000001234;
constexpr const char* kPrimary = "event-recovery.json";
constexpr const char* kBackup = "event-recovery.json.bak";
constexpr const char* kArchives = "recovery-archives";

// The archive folder in `folder` ("" when there is none); true when the
// archive was made.
bool archiveInto(std::string& folder) {
    // An absent result overwrites `folder` with "", so callers seed it with "stale" to prove it is
    // cleared on failure.
    const std::optional<std::string> made = createRecoveryArchive();
    folder = made.value_or("");
    return made.has_value();
}

class RecoveryArchiveTest : public testing::StoreTest {
  protected:
    // Pinned here and cleared in the destructor, so a later test's names come from the clock
    // again.
    RecoveryArchiveTest() { overrideRecoveryNameTicks(kTicks); }
    ~RecoveryArchiveTest() override { overrideRecoveryNameTicks(std::nullopt); }

    // For example, attempt 1 gives recovery-archives/event-17000000000001234-1 under the data
    // folder.
    std::string archive(int attempt) const {
        return dataFile(std::string(kArchives) + "/event-" + std::to_string(kTicks) + "-" +
                        std::to_string(attempt));
    }
    std::vector<std::string> dataEntries() const { return folder_.entries("Orvelle/Jexo"); }
    // Distinct byte strings for each file let a check tell which file ended up where and that
    // nothing was swapped or truncated.
    void writeFiles(bool primary, bool backup) {
        if (primary) writeFileBytes(dataFile(kPrimary), "primary bytes");
        if (backup) writeFileBytes(dataFile(kBackup), "backup bytes");
    }
};

TEST_F(RecoveryArchiveTest, ArchivesWhatExistsAndEmptiesTheDataFolder) {
    struct Case {
        const char* name;
        bool primary;
        bool backup;
    };
    const Case cases[] = {
        {"both", true, true}, {"only the backup", false, true}, {"only the primary", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the wipe, the previous case's archive would occupy attempt 0 and this case would
        // land in attempt 1.
        std::filesystem::remove_all(dataFolder());
        writeFiles(c.primary, c.backup);
        std::string folder = "stale";
        ASSERT_TRUE(archiveInto(folder));
        EXPECT_EQ(folder, archive(0));
        // Only the archive folder is left, so a missing primary or backup is not recreated as an
        // empty file.
        EXPECT_EQ(dataEntries(), std::vector<std::string>{kArchives});
        std::vector<std::string> archived;
        if (c.primary) archived.push_back(kPrimary);
        if (c.backup) archived.push_back(kBackup);
        EXPECT_EQ(folder_.entries("Orvelle/Jexo/recovery-archives/event-" + std::to_string(kTicks) +
                                  "-0"),
                  archived);
        if (c.primary) {
            EXPECT_EQ(readFileBytes(folder + "/" + kPrimary), "primary bytes");
        }
        if (c.backup) {
            EXPECT_EQ(readFileBytes(folder + "/" + kBackup), "backup bytes");
        }
    }
}

TEST_F(RecoveryArchiveTest, NothingToArchiveCreatesNoFolder) {
    std::filesystem::create_directories(dataFolder());
    std::string folder = "stale";
    // With neither file present, no archive folder is made either, so the data folder stays empty.
    EXPECT_FALSE(archiveInto(folder));
    EXPECT_EQ(folder, "");
    EXPECT_TRUE(dataEntries().empty());
}

TEST_F(RecoveryArchiveTest, TakenAttemptNumbersAreSkippedUpToTheLast) {
    writeFiles(true, true);
    // Attempt 0 is taken, so the archive moves on to attempt 1.
    std::filesystem::create_directories(archive(0));
    std::string folder;
    ASSERT_TRUE(archiveInto(folder));
    EXPECT_EQ(folder, archive(1));

    // With every attempt number of the tick taken, nothing moves.
    writeFiles(true, true);
    // Together with 0 and 1 already used, attempts 2 to 63 fill all 64 numbers, and the archive
    // must fail and leave both files in place.
    for (int attempt = 2; attempt < 64; ++attempt)
        std::filesystem::create_directories(archive(attempt));
    EXPECT_FALSE(archiveInto(folder));
    EXPECT_EQ(folder, "");
    EXPECT_EQ(readFileBytes(dataFile(kPrimary)), "primary bytes");
    EXPECT_EQ(readFileBytes(dataFile(kBackup)), "backup bytes");
}

TEST_F(RecoveryArchiveTest, RefusesWhatItCannotArchiveFaithfully) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
    };
    const Case cases[] = {
        {"primary is a folder",
         [this] {
             std::filesystem::create_directories(dataFile(kPrimary));
             writeFiles(false, true);
         }},
        {"backup is a link",
         [this] {
             writeFiles(true, false);
             std::filesystem::create_symlink(dataFile(kPrimary), dataFile(kBackup));
         }},
        {"primary over the copy cap",
         [this] {
             // One byte past the cap, so the refusal is on the limit and not on some larger size.
             writeFileBytes(dataFile(kPrimary), std::string(kCopyMaxBytes + 1, 'x'));
             writeFiles(false, true);
         }},
        {"archive root is a file",
         [this] {
             writeFiles(true, true);
             writeFileBytes(dataFile(kArchives), "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dataFolder());
        c.setUp();
        const std::vector<std::string> before = dataEntries();
        // The size is kept only for a regular file, to show the refused archive neither truncated
        // nor rewrote the primary.
        const bool primaryIsFile = std::filesystem::is_regular_file(dataFile(kPrimary));
        const std::uintmax_t primarySize =
            primaryIsFile ? std::filesystem::file_size(dataFile(kPrimary)) : 0;
        std::string folder;
        EXPECT_FALSE(archiveInto(folder));
        EXPECT_EQ(folder, "");
        std::vector<std::string> after = dataEntries();
        // The archive folder is left out of both listings, so the check holds whether or not a
        // refused attempt created it and also when the case planted it as a file.
        std::erase(after, kArchives);
        std::vector<std::string> expected = before;
        std::erase(expected, kArchives);
        EXPECT_EQ(after, expected);
        if (primaryIsFile) {
            EXPECT_EQ(std::filesystem::file_size(dataFile(kPrimary)), primarySize);
        }
    }
}

TEST_F(RecoveryArchiveTest, EveryFaultLeavesBothFilesOrACompleteArchive) {
    std::string folder;
    // The first lambda resets the folder before each faulted run, the second runs the archive, and
    // the third judges the outcome given the failed call's name.
    sweepFaults(
        [&] {
            std::filesystem::remove_all(dataFolder());
            writeFiles(true, true);
        },
        [&] { return archiveInto(folder); },
        [&](bool ok, const std::string& call, Fault) {
            std::vector<std::string> left = dataEntries();
            std::erase(left, kArchives);
            if (ok) {
                EXPECT_EQ(readFileBytes(folder + "/" + kPrimary), "primary bytes");
                EXPECT_EQ(readFileBytes(folder + "/" + kBackup), "backup bytes");
                // Only a failed delete may leave a moved-aside copy behind.
                for (const std::string& name : left) {
                    EXPECT_EQ(call, "unlink") << name;
                    EXPECT_NE(name.find(".archived."), std::string::npos) << name;
                }
            } else {
                // A failed archive must return no folder and leave exactly the two originals with
                // their bytes.
                EXPECT_TRUE(folder.empty());
                EXPECT_EQ(left, (std::vector<std::string>{kPrimary, kBackup}));
                EXPECT_EQ(readFileBytes(dataFile(kPrimary)), "primary bytes");
                EXPECT_EQ(readFileBytes(dataFile(kBackup)), "backup bytes");
            }
        });
}

// A damaged primary or backup, or a folder, link or FIFO in its place, moves
// to its damaged-file name as it stands: a link is never followed, and
// nothing is replaced.
TEST_F(RecoveryArchiveTest, PreservesWhatStandsInARecoveryFilesPlaceUnderItsTickName) {
    // With nothing in either place there is nothing to preserve, so both calls report false.
    EXPECT_FALSE(preserveCorruptRecoveryFile());
    EXPECT_FALSE(preserveCorruptRecoveryBackup());

    const std::string elsewhere = folder_.file("elsewhere.json");
    const std::pair<const char*, std::function<void(const std::string&)>> kinds[] = {
        {"damaged file", [](const std::string& path) { writeFileBytes(path, "{damaged"); }},
        {"folder", [](const std::string& path) { std::filesystem::create_directories(path); }},
        {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"link",
         [&](const std::string& path) {
             writeFileBytes(elsewhere, "elsewhere");
             std::filesystem::create_symlink(elsewhere, path);
         }},
    };
    const std::tuple<const char*, std::function<bool()>, std::string> places[] = {
        {kPrimary, preserveCorruptRecoveryFile, ".json"},
        {kBackup, preserveCorruptRecoveryBackup, ".json.bak"},
    };
    for (const auto& [name, preserve, suffix] : places) {
        for (const auto& [kind, plant] : kinds) {
            SCOPED_TRACE(std::string(name) + ", " + kind);
            std::filesystem::remove_all(dataFolder());
            std::filesystem::create_directories(dataFolder());
            plant(dataFile(name));
            // symlink_status records a link as a link, not as its target's type, so the moved
            // entry can be compared kind for kind.
            const auto before = std::filesystem::symlink_status(dataFile(name)).type();

            ASSERT_TRUE(preserve());
            const std::string preserved =
                dataFile("event-recovery.corrupt-" + std::to_string(kTicks) + suffix);
            EXPECT_EQ(std::filesystem::symlink_status(preserved).type(), before);
            // Checked through symlink_status so that the entry at the old name is found as well
            // when it is a link.
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dataFile(name))));
            if (before == std::filesystem::file_type::regular) {
                EXPECT_EQ(readFileBytes(preserved), "{damaged");
            }
            if (before == std::filesystem::file_type::symlink) {
                // The link's target keeps its bytes, so preserving moved the link itself and never
                // wrote through it.
                EXPECT_EQ(readFileBytes(elsewhere), "elsewhere");
            }
        }
    }

    // A second damaged file in the same tick takes no other name and
    // replaces nothing.
    const std::string preserved =
        dataFile("event-recovery.corrupt-" + std::to_string(kTicks) + ".json");
    writeFileBytes(dataFile(kPrimary), "{first");
    ASSERT_TRUE(preserveCorruptRecoveryFile());
    writeFileBytes(dataFile(kPrimary), "{again");
    // The tick's damaged-file name is already taken, so this preserve fails: the first file keeps
    // its bytes and the new damaged primary stays where it was.
    EXPECT_FALSE(preserveCorruptRecoveryFile());
    EXPECT_EQ(readFileBytes(preserved), "{first");
    EXPECT_EQ(readFileBytes(dataFile(kPrimary)), "{again");
}

}  // namespace
}  // namespace jexo::desktop
