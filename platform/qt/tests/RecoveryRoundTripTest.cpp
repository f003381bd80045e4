/*
 * Checks that an event model filled with random, awkward texts survives a save to the recovery
 * file and a read back unchanged. The fixture writes media files with troublesome names. A seeded
 * AwkwardText supplies every name, path and title that randomEvent offers through the model's own
 * entry methods. Each model is flattened by describe into one text line per record, and sameEvent
 * compares the saved and loaded lines in order, reporting the first mismatch. Each seed saves
 * first and then reads the file that saveEventRecovery wrote.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/event/EventModel.h"
#include "platform/qt/store/recovery/RecoveryRead.h"
#include "platform/qt/store/recovery/RecoverySave.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/tests/TestSupport.h"

namespace jexo::desktop {
namespace {

using jexo::core::EventModel;
using jexo::core::HistoryEntry;
using jexo::core::PlaybackStatus;
using jexo::core::QueueEntry;
using jexo::core::Singer;
using jexo::core::Song;

// Media files whose names are the awkward texts a library really holds: a
// leading U+FEFF, control characters, quotes and backslashes, non-ASCII.
const char* const kMediaNames[] = {
    "\xEF\xBB\xBF"
    "Bom - Start.mp3",
    "Ctl\x01\x1B - Na\x7Fme.mp4",
    "Qu\"ote\\Back - X.mp3",
    "Caf\xC3\xA9 - \xE6\xAD\x8C \xF0\x9F\x8E\xA4.mkv",
    "Line\nFeed - Tab\t.mp3",
    "\xE2\x80\xA8 - \xEF\xBF\xBF.webm",
};

// Builds random texts from pieces that JSON writers and parsers treat
// specially, sometimes exactly at a cap or one byte past it.
class AwkwardText {
  public:
    explicit AwkwardText(unsigned seed) : random_(seed) {}

    // The text is an optional leading sequence followed by up to eleven random pieces. With chance
    // 1 in 8 each, it is then forced to exactly cap or cap + 1 bytes. allowSlash false drops "/"
    // pieces, so the text adds no path separators.
    std::string text(std::size_t cap, bool allowSlash = true) {
        static const char* const kPieces[] = {"a",
                                              "Z",
                                              " ",
                                              "\t",
                                              "\x01",
                                              "\x1F",
                                              "\x7F",
                                              "\"",
                                              "\\",
                                              "/",
                                              "\xC3\xA9",
                                              "\xE6\xAD\x8C",
                                              "\xF0\x9F\x8E\xA4",
                                              "\xE2\x80\xA8",
                                              "\xEF\xBB\xBF",
                                              "\xEF\xBF\xBF",
                                              "\\u0041",
                                              "\r\n"};
        std::string out = pick(3) == 0 ? "\xEF\xBB\xBF" : "";
        // pick(12) yields 0 to 11, so a text may be empty or hold only the leading sequence.
        const std::size_t pieces = pick(12);
        for (std::size_t i = 0; i < pieces; ++i) {
            const std::string piece = kPieces[pick(std::size(kPieces))];
            if (!allowSlash && piece == "/") continue;
            out += piece;
        }
        // Now and then the text fills its cap exactly, or passes it by one.
        switch (pick(8)) {
            case 0:
                // Pads with 'c' up to cap, then cuts to cap. With 5 bytes and cap 10 the result is
                // 5 bytes plus 5 'c'. With 15 bytes it is cut to the first 10, which may split a
                // multi-byte piece.
                out.resize(std::max(out.size(), cap), 'c');
                out.resize(cap);
                break;
            case 1:
                out.resize(std::max(out.size(), cap + 1), 'c');
                out.resize(cap + 1);
                break;
            default:
                break;
        }
        return out;
    }

    // Uniform over 0 to bound - 1 inclusive, drawn from the seeded engine, so a given seed always
    // yields the same texts.
    std::size_t pick(std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
    }

  private:
    std::mt19937 random_;
};

// One line per record, every text and number as stored.
std::vector<std::string> describe(const EventModel& model) {
    // Joins the five song texts with '|' so any changed byte in any field changes the line.
    const auto song = [](const Song& s) {
        return s.path + "|" + s.title + "|" + s.artist + "|" + s.format + "|" + s.cdgPath;
    };
    std::vector<std::string> lines;
    for (const Singer& singer : model.singers()) lines.push_back("singer " + singer.name);
    for (const QueueEntry& entry : model.queue()) {
        lines.push_back("queued " + entry.singer + " " + song(entry.song));
    }
    if (model.current()) {
        lines.push_back("current " + model.current()->singer + " " + song(model.current()->song));
    }
    for (const HistoryEntry& entry : model.history()) {
        char playedAt[40];
        // %a prints the double in exact hexadecimal, so any bit lost in the save and read shows as
        // a differing line.
        std::snprintf(playedAt, sizeof playedAt, "%a", entry.playedAt);
        lines.push_back("history " + entry.singer + " " + song(entry.song) + " " + playedAt);
    }
    // std::to_string keeps six decimals, so volume is compared only to that precision.
    lines.push_back("volume " + std::to_string(model.musicVolume()));
    return lines;
}

::testing::AssertionResult sameEvent(const EventModel& saved, const EventModel& loaded) {
    const std::vector<std::string> a = describe(saved);
    const std::vector<std::string> b = describe(loaded);
    // Runs to the longer list and fills the gap with "(none)", so an extra or missing record also
    // fails.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string left = i < a.size() ? a[i] : "(none)";
        const std::string right = i < b.size() ? b[i] : "(none)";
        if (left != right) {
            // Lines are cut to 200 bytes to keep failure output short.
            return ::testing::AssertionFailure()
                   << "line " << i << ": saved \"" << left.substr(0, 200) << "\" loaded \""
                   << right.substr(0, 200) << "\"";
        }
    }
    return ::testing::AssertionSuccess();
}

class RecoveryRoundTripTest : public testing::StoreTest {
  protected:
    RecoveryRoundTripTest() {
        // Each media file's content is its own name, so the files are non-empty and distinct.
        for (const char* name : kMediaNames) testing::writeFileBytes(media() + "/" + name, name);
    }
    std::string media() const { return folder_.file("media"); }

    // A random event: every text goes in through the model's own entries,
    // which either take it or refuse it whole.
    EventModel randomEvent(AwkwardText& texts) {
        EventModel model;
        model.scanFolderIntoLibrary(media());
        // One to six singer names are offered; the model may refuse some of them.
        const std::size_t singers = 1 + texts.pick(6);
        for (std::size_t i = 0; i < singers; ++i) {
            model.addSinger(texts.text(jexo::core::kMaxSingerNameBytes));
        }
        // anySinger indexes the singer list, so at least one singer must exist even if every
        // random name was refused.
        if (model.singers().empty()) model.addSinger("Fallback");
        const auto anySinger = [&] {
            return model.singers()[texts.pick(model.singers().size())].id;
        };
        const auto anySong = [&] { return model.songs()[texts.pick(model.songs().size())].id; };
        for (std::size_t i = texts.pick(8); i > 0; --i) {
            model.enqueueForSinger(anySong(), anySinger());
        }
        for (std::size_t i = texts.pick(6); i > 0; --i) {
            // Paths outside the media folder stay as recorded, byte for byte.
            const std::string path =
                "/elsewhere/" + texts.text(jexo::core::kMaxPathBytes - 11, false);
            Song stored{0,
                        path,
                        texts.text(jexo::core::kMaxTitleBytes),
                        texts.text(jexo::core::kMaxTitleBytes),
                        texts.text(jexo::core::kMaxFormatBytes),
                        texts.text(jexo::core::kMaxPathBytes)};
            // Dividing by 7.0 gives non-integer times, for example 10 / 7.0, whose exact bits the
            // %a line then checks.
            const double playedAt = static_cast<double>(texts.pick(2000000000)) / 7.0;
            // The singer name passed here is separate from the chosen singer id, so history keeps
            // its own recorded name.
            model.appendHistoryRecord(std::move(stored), static_cast<std::int32_t>(anySinger()),
                                      texts.text(jexo::core::kMaxSingerNameBytes), playedAt);
        }
        for (std::size_t i = texts.pick(3); i > 0; --i) {
            // A fixed time of 1.5 is used for these entries, so they differ from the appended
            // records only by coming from library songs.
            model.restoreHistoryEntry(anySong(), static_cast<std::int32_t>(anySinger()),
                                      texts.text(jexo::core::kMaxSingerNameBytes), 1.5);
        }
        // Half the time a current song is restored; the status is set to Paused only if that
        // restore succeeded.
        if (texts.pick(2) == 0 && model.restoreCurrent(anySong(), anySinger())) {
            model.setPlaybackStatus(PlaybackStatus::Paused);
        }
        // pick(1000) / 999.0 spans 0 to exactly 1.0 in steps of 1/999.
        model.setMusicVolume(static_cast<double>(texts.pick(1000)) / 999.0);
        return model;
    }
};

// Whatever the event took in is saved and read back exactly; what it could
// not store was refused when it was offered.
TEST_F(RecoveryRoundTripTest, RandomEventsWithAwkwardTextsComeBackEqual) {
    // Forty fixed seeds keep runs repeatable, and SCOPED_TRACE names the seed in any failure.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        AwkwardText texts(seed);
        const EventModel saved = randomEvent(texts);
        ASSERT_TRUE(saveEventRecovery(saved, media(), 0));

        EventModel loaded;
        std::string folder;
        std::uint64_t position = 0;
        // Only the loaded model is compared; the folder and position filled in by the read are not
        // checked.
        ASSERT_EQ(readEventRecoveryFile(eventRecoveryPath(), loaded, folder, position, ""),
                  RecoveryLoadResult::Loaded);
        EXPECT_TRUE(sameEvent(saved, loaded));
    }
}

}  // namespace
}  // namespace jexo::desktop
