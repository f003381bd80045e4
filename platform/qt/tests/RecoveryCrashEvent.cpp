/*
 * Builds the event model and playback position for a crash round from only the round number and
 * the scanned media folder. Both the saver process and the checking test can therefore rebuild the
 * same event from the same arguments. The round number shows up in the first singer's name, the
 * current song, the odd history paths, the volume and the position.
 */
#include "platform/qt/tests/RecoveryCrashEvent.h"

#include <stdexcept>

#include "core/media/MediaScan.h"

namespace jexo::desktop::testing {

using jexo::core::PlaybackStatus;
using jexo::core::Song;

CrashRoundEvent makeCrashRoundEvent(std::uint32_t round, const std::string& mediaFolder) {
    CrashRoundEvent event;
    jexo::core::EventModel& model = event.model;
    std::vector<std::uint32_t> songs;
    for (Song& song : jexo::core::scanMediaFolder(mediaFolder)) {
        songs.push_back(model.insertSong(std::move(song)));
    }
    // Every later pick uses songs[i % songs.size()], so an empty scan would divide by zero;
    // throwing here stops that before any singer exists.
    if (songs.empty()) throw std::runtime_error("the crash test needs media");

    constexpr std::uint32_t kSingers = 20;
    for (std::uint32_t i = 0; i < kSingers; ++i) {
        model.addSinger(i == 0 ? "Round " + std::to_string(round) : "Singer " + std::to_string(i));
    }
    model.setSingerState(3, jexo::core::SingerState::Away);
    for (std::uint32_t i = 0; i < 50; ++i) {
        // Singer ids are taken as 1 to 20, so 1 + i % kSingers cycles through all of them; with
        // four songs, entry 6 gets song index 2 and singer 7.
        model.enqueueForSinger(songs[i % songs.size()], 1 + i % kSingers);
    }
    model.restoreCurrent(songs[round % songs.size()], 1 + round % kSingers);
    model.setPlaybackStatus(PlaybackStatus::Paused);
    for (std::uint32_t i = 0; i < 2000; ++i) {
        const std::uint32_t singer = 1 + i % kSingers;
        const double playedAt = 1700000000.0 + i;
        // Even entries use scanned songs; odd ones add songs under a path built from the round, so
        // they differ per round and lie outside the media folder.
        if (i % 2 == 0) {
            model.restoreHistoryEntry(songs[i % songs.size()], static_cast<std::int32_t>(singer),
                                      "Singer " + std::to_string(i), playedAt);
        } else {
            const std::string name =
                "/elsewhere/round-" + std::to_string(round) + "/song " + std::to_string(i);
            model.appendHistoryRecord(Song{0, name + ".mp3", "Title " + std::to_string(i), "Artist",
                                           "mp3", name + ".cdg"},
                                      static_cast<std::int32_t>(singer), "", playedAt);
        }
    }
    // The modulo keeps the volume between 0.0 and 1.0: round 150 gives 49 / 100 = 0.49.
    model.setMusicVolume(static_cast<double>(round % 101) / 100.0);
    event.playbackPositionMs = round;
    return event;
}

}  // namespace jexo::desktop::testing
