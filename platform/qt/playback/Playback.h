#pragma once

// The playback feature: turns the event's current performance into sound, video and lyrics, and
// keeps the rotation turning. It owns the performance player, the live state of the current
// performance (starting, live, completed, completion undone), the generations that make late
// player events harmless, the position remembered for the recovery file, the START/STOP
// two-activation guard, the position slider and text, the lyrics preview, the music volume in
// force and the 33 ms tick's playback half.
//
// Opening a performance's media runs off the UI thread; every step that waits and every player
// event that arrives later is compared with the playback generation and with the identity of the
// performance that was loaded (entry id and media path), so that a late event of a performance
// the operator has since stopped, paused or replaced changes nothing.
//
// What the lists show is theirs: the feature announces each change by a signal, and the window
// refreshes the lists. It pauses the filler tunes for a performance and starts them between
// singers. UI thread only; the player's handlers only post to it.

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/base/Records.h"
#include "core/cdg/CdgDecoder.h"
#include "platform/qt/event/RecoverySaver.h"
#include "platform/qt/media/MediaPlayer.h"
#include "platform/qt/playback/LyricsPreviewPresenter.h"

class QLabel;
class QPushButton;
class QSlider;

namespace jexo::core {
class EventModel;
}

namespace jexo::desktop {

class AudienceWindow;
class EventSession;
class FillerTunes;
class QtAppWindow;
class SelectionIds;
class StatusSink;
class Timings;
class UiDispatcher;

// The position cap of the remembered playback position: seven days.
constexpr std::int64_t kPositionCapMs = 604800000;
// How long a performance's media file may take to open before the start is given up as
// failed: a file on a network mount that stopped answering never opens, and the host must be
// able to go on to the next song.
constexpr auto kMediaOpenTimeout = std::chrono::seconds(15);

// What moving the live singer to the bottom of the rotation did.
enum class RotationMove : std::uint32_t {
    None = 0,             // nothing moved
    Recorded = 1,         // moved, with an undo step
    MovedUnrecorded = 2,  // moved, but the undo step could not be recorded
};

// The text the audience and the up-next panel show for a performance: singer, " — ", title.
QString nowPlayingText(const std::string& singer, const std::string& title);

// "Playback running.", or the note that the live move could not be recorded.
QString playbackRunningText(RotationMove moved);

// The operator window's controls the feature answers and draws; each must be set and outlive it.
struct PlaybackWidgets {
    QPushButton* startStop = nullptr;
    QPushButton* pause = nullptr;
    QPushButton* seekBack = nullptr;
    QPushButton* seekForward = nullptr;
    QSlider* position = nullptr;
    QLabel* positionText = nullptr;
    LyricsPreviewWidgets lyrics;
};

// What the feature needs from outside.
struct PlaybackDeps {
    // Each must be set and outlive the feature.
    EventSession* session = nullptr;
    StatusSink* status = nullptr;
    SelectionIds* selection = nullptr;
    Timings* timings = nullptr;
    FillerTunes* fillerTunes = nullptr;
    // Carries the player's events and the opened media to the UI thread.
    UiDispatcher* dispatcher = nullptr;
    // Makes the performance player; may throw MediaPlayerError.
    std::function<std::unique_ptr<MediaPlayer>()> makePlayer;
    // Opens a media file off the UI thread; empty: openMediaFileInBackground.
    std::function<void(std::string, std::function<void(std::string)>)> openMediaFile;
    // The steady clock; empty: std::chrono::steady_clock.
    std::function<std::chrono::steady_clock::time_point()> steadyClock;
    // The operator's preferences, read when they matter; each must be set.
    std::function<bool()> doubleClickRequiredForStartStop;
    std::function<bool()> moveSingerToBottomWhenLive;
};

// What the lists show of playback.
struct PlaybackStage {
    bool starting = false;          // current, loaded and waiting for its first START
    bool live = false;              // current and started at least once
    bool completed = false;         // sung to its end or stopped after going live
    bool completionUndone = false;  // its completion's rotation move was undone
    bool opening = false;           // its media is still opening
    bool armed = false;             // START/STOP had the first of its two activations
};

// The START/STOP button as it should look now.
struct StartStopLook {
    bool stopMode = false;  // a performance plays or opens
    bool armed = false;     // the first of two activations was given
    bool enabled = false;   // there is something to start or stop
};

class Playback : public QObject, public RecoveryPlaybackSource {
    Q_OBJECT

  public:
    // Answers the widgets' controls from now on; the player is made by createPlayer.
    Playback(PlaybackDeps deps, PlaybackWidgets widgets);
    ~Playback() override;

    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // Makes the performance player at its start volume. Throws MediaPlayerError.
    void createPlayer();
    // The performance player; null before createPlayer and after disposePlayer.
    MediaPlayer* player() const { return player_.get(); }
    // The audience window that shows the performances and the operator's window it must not take
    // the focus from; both outlive the feature, or are handed over as null first.
    void attachAudience(AudienceWindow* audience, QtAppWindow* operatorWindow);

    // ---- The transport. ----
    // START/STOP, with the two-activation guard when the preference asks for it.
    void startStop();
    // Starts the current performance (loading the next singer when none waits), or resumes a
    // paused one.
    void startOrResume();
    void pause();
    // Moves the position by at most 5 s either way.
    void seekBy(std::int64_t deltaMs);
    // Opens the current performance and plays it, or, when a position was remembered for it,
    // opens it and seeks there once the player reports it opened. Returns at once; the open
    // completes later on the UI thread and acts only while the generation and the current
    // performance are still the ones it started with. Reports on the status line.
    void loadCurrentAndPlay();
    // Stops, keeps the performance current and not started, saves recovery and reports "text".
    void stopWithStatus(const QString& text);
    // Drops what plays or opens (late events find the generation moved on) without touching the
    // event's play status or the live state.
    void halt();
    // Puts `volume` (clamped to 0..1 by the event) in force for the event and the player.
    void setVolume(double volume);
    // Sets the player to the event's music volume. Throws MediaPlayerError.
    void applyEventVolume();
    // Drops a pending first activation of START/STOP, as a change of its two-activation
    // preference must; the button follows.
    void cancelStartStopArming();

    // ---- The rotation. ----
    // Stops the current performance and, when it had gone live, marks it completed and moves its
    // singer to the bottom of the rotation. The status is `message` with what happened to the
    // rotation; a live performance's completion starts the filler tunes between singers.
    void completeCurrentPerformance(const QString& message);
    // Makes the next eligible singer's first queued song the current performance (the old one
    // goes to the history) without playing it, and clears the undo history. False when nothing
    // was loaded.
    bool loadNextSinger();
    // Previous: the newest performance that can be taken back becomes current again and plays.
    void goToPreviousPerformance();
    // Next: completes a live performance, loads the next singer, and plays when something was
    // playing or opening.
    void completeAndAdvance();

    // ---- The live state. ----
    // The live state starts afresh for the current performance (starting when there is one) and
    // an armed START/STOP is dropped.
    void resetLiveStateForCurrent();
    // An undo or redo of the step labelled `label` was applied: a replaced current performance
    // starts afresh, and taking back the rotation move of a completion leaves the completed
    // performance waiting for START.
    void onStepApplied(const QString& label, bool redo, bool currentReplaced);
    // A recovered event was put in place: `positionMs` is remembered for its current
    // performance, which comes back live when it was playing or paused, else starting.
    void adoptRecoveredEvent(std::uint64_t positionMs);
    // Remembers `positionMs` for the current performance (a recovered event in place of the
    // running one), without touching the live state.
    void rememberPositionForCurrent(std::uint64_t positionMs);
    // A new event: nothing plays, nothing is remembered, nothing is live.
    void resetForNewEvent();

    // ---- Queries. ----
    PlaybackStage stage() const;
    // A performance is playing or its media is still opening.
    bool isActive() const;
    // The current performance while it is loaded, stopped and waits for START (starting, or its
    // completion undone); else the next eligible singer's entry; null when neither.
    const jexo::core::QueueEntry* currentOrNextPerformance() const;
    // The START/STOP button's look; an armed activation that no longer fits is dropped first.
    StartStopLook startStopLook();
    // The position remembered for the current performance, in milliseconds.
    std::uint64_t rememberedPositionMs() const { return rememberedPositionMs_; }
    // True while the current media shows CD+Graphics lyrics.
    bool hasLyrics() const { return cdgDecoder_ != nullptr; }
    // The lyrics preview's picture, 4 bytes a pixel in blue, green, red, alpha order.
    const QImage& lyricsPicture() const { return lyricsPreview_.picture(); }
    // The single-shot timer that ends an armed START/STOP.
    const QTimer& armingTimer() const { return armingTimer_; }

    // RecoveryPlaybackSource.
    std::uint64_t positionToSave(std::uint32_t currentEntryId) override;
    std::optional<double> currentCompletedAt() const override;

    // The tick's playback half: the position slider and text, the audience layout, the lyrics
    // frame and the periodic position save. A player error stops the performance, and so does a
    // media file that has not opened within kMediaOpenTimeout ("Could not open media: ").
    void tick();

    // Window closing: nothing that plays or opens acts any more, every player handler is dropped
    // and an armed START/STOP ends. Never throws.
    void shutdown() noexcept;
    // After shutdown and once the audience window let go of it: pauses, clears and closes the
    // player and releases it. Never throws.
    void disposePlayer() noexcept;

  signals:
    // The rotation changed; the list keeps `singerToSelect` selected (0: the first row).
    void rotationChanged(std::uint32_t singerToSelect);
    void queueChanged();
    void historyChanged();
    // The current performance, its play state or what comes next changed.
    void upNextChanged();
    // All of the above at once, as a new performance's load changes them: one refresh of each
    // list, the rotation keeping `singerToSelect` selected.
    void listsChanged(std::uint32_t singerToSelect);
    // The START/STOP button may show otherwise.
    void startStopChanged();
    // A performance was completed: one step of the session record.
    void performanceCompleted(const QString& message);

  private:
    // The open of a performance's media file, until its answer arrives or it is given up.
    struct PendingOpen {
        bool cancelled = false;
        std::uint64_t generation = 0;
        std::uint32_t entryId = 0;
        std::string mediaPath;
        std::chrono::steady_clock::time_point loadStart;
    };
    // The capture of a resumed open: what the opened event carries to the UI thread.
    struct ResumeOpenedCapture {
        std::uint64_t generation = 0;
        std::uint32_t entryId = 0;
        std::string mediaPath;
        QString nowPlaying;
        std::chrono::steady_clock::time_point loadStart;
    };

    // ---- Transport and tick (Playback.cpp). ----
    jexo::core::EventModel& model() const;
    std::chrono::steady_clock::time_point steadyNow() const;
    void onPositionSliderChanged(double value);
    void onArmingExpired();
    void disarmStartStop();
    void setPositionText(const QString& text);
    void setStatus(const QString& text);
    // Moves the playback generation on (never to 0) and returns it.
    std::uint64_t nextPlaybackGeneration();
    // True when the current performance has just gone live; false when it already was or there
    // is none.
    bool markCurrentPerformanceLive();
    // Shows the audience window for a performance without taking focus.
    void showAudienceForPlayback();

    // ---- Opening and the player's events (PlaybackLifecycle.cpp). ----
    // "lyrics" is the song's lyrics file, read on the opener's thread; none when it has none.
    void onMediaOpened(std::uint64_t generation, std::uint32_t entryId, std::string mediaPath,
                       std::shared_ptr<jexo::core::CdgDecoder> lyrics,
                       std::chrono::steady_clock::time_point loadStart, const std::string& error);
    void startOpenedMedia(std::uint64_t generation, std::uint32_t entryId,
                          const std::string& mediaPath,
                          std::shared_ptr<jexo::core::CdgDecoder> lyrics,
                          std::chrono::steady_clock::time_point loadStart);
    void resumeAtRecoveredPosition(const ResumeOpenedCapture& capture);
    void prepareLyrics(std::shared_ptr<jexo::core::CdgDecoder> lyrics, std::int64_t atMs);
    // Playing, live, saved, the filler tunes paused, player started. A performance that has just
    // gone live moves its singer to the bottom of the rotation when the preference asks for it;
    // the result says whether it did.
    RotationMove beginPlaying();
    // Replaces the ended and failed handlers by new ones bound to "generation". Throws
    // MediaPlayerError when the player refuses.
    void attachMediaEndedHandler(std::uint64_t generation);
    void onMediaEndedOnUi(std::uint64_t generation);
    void onMediaFailedOnUi(std::uint64_t generation, const QString& message);
    bool actsFor(std::uint64_t generation) const;
    // Empties the player, the lyrics preview and the audience's lyrics surface; cancels a
    // pending open. Changes no generation, play state, remembered position or status. Never
    // throws: each step that fails is skipped.
    void stopPlayer() noexcept;
    // Sets the player's source; an empty path clears it.
    void setPlayerSource(const std::string& path);
    // False when the player refused to pause.
    bool pausePlayer() noexcept;
    void cancelPendingOpen() noexcept;
    // Gives up an open that has taken longer than kMediaOpenTimeout, as a failed open.
    void giveUpSlowOpen();
    void removeOpenedHandler() noexcept;
    void recordSync(std::chrono::steady_clock::time_point loadStart, const QString& detail);
    // True while the player has a source this feature gave it.
    bool hasSource() const { return !sourcePath_.empty(); }

    // ---- Turning the rotation (PlaybackRotation.cpp). ----
    // Every pending player callback compares against the generation, so moving it on makes the
    // stopped performance's late events harmless.
    void stopForNewPerformance();
    // Moves the singer to the end of the rotation as one undoable step, and saves and refreshes;
    // None when there is nothing to move (no such singer, or already last). Shows no message:
    // the caller words it.
    RotationMove moveLiveSingerToBottom(std::uint32_t singerId, const QString& label);
    // The same move and step without the save and the refresh, for a caller that does both.
    RotationMove recordMoveToBottom(std::uint32_t singerId, const QString& label);

    PlaybackDeps deps_;
    PlaybackWidgets widgets_;
    std::unique_ptr<MediaPlayer> player_;
    AudienceWindow* audience_ = nullptr;
    QtAppWindow* operatorWindow_ = nullptr;
    LyricsPreviewPresenter lyricsPreview_;
    // The loaded performance's lyrics, while they show; none otherwise.
    std::shared_ptr<jexo::core::CdgDecoder> cdgDecoder_;

    // The live state belongs to liveStateEntryId_.
    std::uint32_t liveStateEntryId_ = 0;
    bool starting_ = false;
    bool live_ = false;
    bool completed_ = false;
    bool completionUndone_ = false;
    // When the performance was completed, in seconds since 1970; read only while completed_.
    double completedAt_ = 0.0;

    std::uint64_t playbackGeneration_ = 0;
    // The generation of the open under way; 0 = none.
    std::uint64_t openGeneration_ = 0;
    std::uint32_t rememberedEntryId_ = 0;
    std::uint64_t rememberedPositionMs_ = 0;
    std::uint64_t resumeTargetMs_ = 0;
    bool resumePending_ = false;
    // The performance whose media is the player's source; 0 = none.
    std::uint32_t loadedEntryId_ = 0;
    std::string loadedMediaPath_;
    std::shared_ptr<PendingOpen> pendingOpen_;
    std::string sourcePath_;
    MediaPlayer::Token endedToken_ = 0;
    MediaPlayer::Token failedToken_ = 0;
    MediaPlayer::Token openedToken_ = 0;

    // START/STOP's first activation, and what it was given for.
    bool armed_ = false;
    bool armedIsStop_ = false;
    std::uint32_t armedTargetEntryId_ = 0;
    jexo::core::PlaybackStatus armedPlayStatus_ = jexo::core::PlaybackStatus::Stopped;
    std::uint64_t armedGeneration_ = 0;
    std::chrono::steady_clock::time_point armingDeadline_{};
    QTimer armingTimer_;

    std::int64_t lastShownDurationSeconds_ = -1;
    std::chrono::steady_clock::time_point lastPeriodicSaveTime_{};
    // The tick moved the remembered position since the last periodic save.
    bool positionUnsaved_ = false;
    bool sliderUpdateInProgress_ = false;
    QString lastPositionText_;
};

}  // namespace jexo::desktop
