#pragma once

// The filler tunes: background music between singers, MP3 files in named
// playlists, played through a player of their own that is made on the first
// play. The feature owns the state, the playlists and their editing, the MP3
// import, the player, and what its panel (the "Filler tunes" tab's content)
// shows and does. The rest of the window pauses the tunes for a performance,
// starts them between singers, resets them for a new event and shuts them
// down at close.
//
// Every play and every stop takes a new token; the player's events carry the
// token of the play they belong to and act only while it is still the
// current one. So an open that a later play, next or stop superseded never
// starts its tune (no music over a performance, no second handler pair after
// two quick Nexts), and the end of a tune that was stopped, replaced or
// paused for a performance never moves on.
//
// UI thread only; the player's handlers only post to it.

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/qt/media/MediaPlayer.h"
#include "platform/qt/store/FillerTunesSettings.h"
#include "platform/qt/system/Coroutines.h"

namespace Ui {
class FillerTunesPanel;
}

namespace jexo::desktop {

class FilePicker;
class FillerTunesPanel;
class UiDispatcher;

// What the filler tunes need from outside.
struct FillerTunesDeps {
    // Carries the player's events to the UI thread; without one they are
    // dropped.
    UiDispatcher* dispatcher = nullptr;
    // Makes the player on the first play. May throw MediaPlayerError, which
    // that play reports.
    std::function<std::unique_ptr<MediaPlayer>()> makePlayer;
    // Offers the MP3 files to import; must be set and outlive the feature.
    FilePicker* filePicker = nullptr;
    // Puts one message on the status line; must be set.
    std::function<void(const QString&)> showStatus;
    // Called after every save of the filler settings, written or not; may be
    // empty.
    std::function<void()> settingsSaved;
};

class FillerTunes : public QObject {
    Q_OBJECT

  public:
    // Fills `panel` and answers its controls; the panel must outlive the
    // feature. The controls act only once loadSettings has run.
    FillerTunes(FillerTunesDeps deps, FillerTunesPanel& panel);
    ~FillerTunes() override;

    FillerTunes(const FillerTunes&) = delete;
    FillerTunes& operator=(const FillerTunes&) = delete;

    // Puts the stored filler settings into the state (see
    // loadFillerTunesSettings) and draws the panel from it.
    void loadSettings();

    // A performance starts: drops a pending open and the player's handlers
    // and pauses the player, keeping its tune; no status. Never throws.
    void pauseForPerformance() noexcept;
    // A live performance was completed: in mode "between" or "continuous",
    // with tracks, plays the tune at the current index; otherwise nothing.
    void startBetweenSingers();
    // A new event: stops the tunes as the Stop button does, then puts the
    // state back to its defaults (one empty "Default" playlist, mode
    // "manual", index 0, volume 0.45, shuffle off), saves it and redraws the
    // panel.
    void resetForNewEvent();
    // A replayed state replaces the current one (a tune that plays goes
    // on); it is saved and the panel redrawn.
    void replaceState(FillerTunesState state);
    // Window closing: as pauseForPerformance, then the player's source is
    // cleared and the player closed and released. Later player events and an
    // import still waiting for its files do nothing. Never throws.
    void shutdown() noexcept;

    // What the window's tests observe.
    const FillerTunesState& state() const { return state_; }
    // The panel's summary: "No filler tunes queued", or the track count and
    // the playlist.
    QString statusText() const;
    // True while a tune's open is outstanding.
    bool openPending() const { return openPending_; }

  private:
    // ---- The panel, the settings and the playlists (FillerTunes.cpp). ----
    void attachControls();
    // Hands the state to the settings (see saveFillerTunesSettings), then
    // calls the settingsSaved hook; `stored` gets whether the settings file
    // was written.
    void save(std::function<void(bool)> stored = {});
    // Redraws the panel from the state; the controls' handlers do not see it.
    void refreshPanel();
    void onModeChanged(int index);
    void onShuffleToggled(bool on);
    void onVolumeChanged(int value);
    void onPlaylistSelectionChanged(int index);
    void createPlaylist();
    void renamePlaylist();
    void deletePlaylist();
    void removeSelectedTrack();
    void moveTrackUp();
    void moveTrackDown();
    // Adds the MP3 files the operator picks to the current playlist, each
    // path once; paths the stored lists cannot hold are left out. When the
    // tracks cannot be stored the playlist stays as it was: "Could not import
    // MP3 filler tracks.".
    FireAndForget onImportMp3Clicked();
    // The text after the last "\" or "/".
    static QString fileNameOf(const QString& path);

    // ---- Playing the tunes (FillerTunesPlayback.cpp). ----
    // Opens the tune at the current index (clamped to the tracks; mode "off"
    // becomes "manual") and returns; once the player reports it opened, it
    // plays at the filler volume, the state is saved and the status names
    // the tune. Without tracks: "Choose filler music first.". Reports a
    // failure to open or start on the status line.
    void play();
    // Without tracks: "Choose filler music first."; otherwise moves the index
    // one on (after the last: the first) or one back (before the first: the
    // last), saves, redraws the panel and plays.
    void playNext();
    void playPrevious();
    // Drops a pending open and the handlers, pauses the player and clears its
    // source: "Filler stopped.", or "Could not stop filler playback
    // cleanly." when the player refuses.
    void stop();
    // Sets the player's volume when it exists; a refusal is ignored.
    void applyVolume(double volume) noexcept;
    // The UI halves of the player's events, for the play that took `token`.
    void onOpenedOnUi(std::uint64_t token);
    void onOpenFailedOnUi(std::uint64_t token, const QString& message);
    void onTuneEndedOnUi(std::uint64_t token);
    void onPlaybackFailedOnUi(std::uint64_t token, const QString& message);
    // Player handlers that post `onUi` with `token` to the UI thread.
    MediaPlayer::Handler postingHandler(std::uint64_t token,
                                        void (FillerTunes::*onUi)(std::uint64_t));
    MediaPlayer::FailedHandler postingHandler(std::uint64_t token,
                                              void (FillerTunes::*onUi)(std::uint64_t,
                                                                        const QString&));
    // Runs `body` on the UI thread while the feature is alive and not shut
    // down. Safe from any thread.
    static void postToUi(UiDispatcher* dispatcher, const QPointer<FillerTunes>& alive,
                         std::function<void(FillerTunes&)> body);
    // Removes every handler, forgets the pending open and takes a new token,
    // which it returns.
    std::uint64_t supersede() noexcept;
    void removeHandler(MediaPlayer::Token& token) noexcept;
    // Playing off, the handlers gone, `status` shown.
    void failStart(const QString& status);
    MediaPlayer& player();

    Ui::FillerTunesPanel& ui() const;

    FillerTunesDeps deps_;
    FillerTunesPanel& panel_;
    FillerTunesState state_;
    // The stored settings are in the state; the controls act from then on.
    bool loaded_ = false;
    bool shutDown_ = false;

    std::unique_ptr<MediaPlayer> player_;
    std::uint64_t token_ = 0;
    bool openPending_ = false;
    QString openingTrack_;
    MediaPlayer::Token openedHandler_ = 0;
    MediaPlayer::Token openFailedHandler_ = 0;
    MediaPlayer::Token endedHandler_ = 0;
    MediaPlayer::Token failedHandler_ = 0;
};

}  // namespace jexo::desktop
