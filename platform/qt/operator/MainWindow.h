#pragma once

// The operator window: the composition root of the desktop application. It
// owns the event session (the event, its history, its lock state and the
// recovery saver), the timing points and the one-dialog gate, builds the
// features in their order over the frame's widgets (settings and overlays,
// library, remote queue, filler tunes, playback, lists, commands), hands each
// what it needs and wires their signals. It owns the timers, the audience
// window, closing and shutting down, and is the status line and the
// selection for the event layer. Its state is private; callers reach a
// feature through its accessor. Exactly one exists; it is built after the
// single-instance lock is held and lives until the process ends. UI thread
// only.

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/event/EventModel.h"
#include "platform/qt/appearance/AudienceSettingsController.h"
#include "platform/qt/appearance/OperatorAppearance.h"
#include "platform/qt/appearance/OverlayController.h"
#include "platform/qt/appearance/PreferencesPanel.h"
#include "platform/qt/appearance/SettingsController.h"
#include "platform/qt/audience/AudienceWindow.h"
#include "platform/qt/audience/QtAppWindow.h"
#include "platform/qt/diagnostics/DiagnosticsReportText.h"
#include "platform/qt/diagnostics/TimingPoints.h"
#include "platform/qt/event/DialogGate.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/RecoverySaver.h"
#include "platform/qt/event/SelectionIds.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/keys/KeyHandler.h"
#include "platform/qt/library/Library.h"
#include "platform/qt/lists/Lists.h"
#include "platform/qt/media/MediaPlayer.h"
#include "platform/qt/operator/MainWindowDeps.h"
#include "platform/qt/operator/WindowPlaceKeeper.h"
#include "platform/qt/playback/Playback.h"
#include "platform/qt/remote/RemoteQueueController.h"
#include "platform/qt/store/SettingsFile.h"
#include "platform/qt/store/recovery/RecoveryFormat.h"
#include "platform/qt/system/Coroutines.h"
#include "platform/qt/system/FilePicker.h"
#include "platform/qt/system/SystemColorScheme.h"

class QCloseEvent;

namespace Ui {
class MainWindow;
}

namespace jexo::desktop {

class Commands;
class FillerTunes;
class SessionRecords;

class MainWindow : public QMainWindow, public StatusSink, public SelectionIds {
    Q_OBJECT

  public:
    // Builds the window in its fixed order (see MainWindow.cpp), loads the
    // recovery file and shows its outcome. The window is not shown yet; the
    // caller shows it. Failures of platform calls propagate to the caller.
    explicit MainWindow(MainWindowDeps deps, QWidget* parent = nullptr);
    // Shuts down what closing shuts down, when closing has not done so.
    ~MainWindow() override;

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Why the previous event could not be read when that was no fault of the
    // recovery file's (it could not be opened or read, memory ran out); empty
    // otherwise. The path of the file and the reason, as one sentence. When
    // set, construction stopped right after the recovery load without
    // writing anything: the window must not be shown, only destroyed.
    const QString& startupFailure() const { return startupFailure_; }

    // The features, built with the window's content.
    FillerTunes& fillerTunes() { return *fillerTunes_; }
    RemoteQueueController& remoteQueue() { return *remoteQueue_; }
    const RemoteQueueController& remoteQueue() const { return *remoteQueue_; }
    Playback& playback() { return *playback_; }
    const Playback& playback() const { return *playback_; }
    Library& library() { return *library_; }
    const Library& library() const { return *library_; }
    Lists& lists() { return *lists_; }
    const Lists& lists() const { return *lists_; }
    Commands& commands() { return *commands_; }
    SessionRecords& sessionRecords() { return *sessionRecords_; }
    // The event, its history and lock state, the road of the commands and the
    // recovery saver.
    EventSession& session() { return session_; }
    const EventSession& session() const { return session_; }
    // The one dialog that may be open: confirmations, About, quit.
    DialogGate& dialogGate() { return *dialogGate_; }
    const DialogGate& dialogGate() const { return *dialogGate_; }
    // The timing points and whether diagnostics keep them.
    Timings& timings() { return timings_; }
    const Timings& timings() const { return timings_; }
    // The operator's preferences, their stores and the settings file watch.
    SettingsController& settings() { return *settings_; }
    const Preferences& preferences() const { return settings_->preferences(); }
    // The look in force, the settings panel's preference controls and the
    // desktop's colour scheme that "system" follows.
    OperatorAppearance& appearance() { return *appearance_; }
    PreferencesPanel& preferencesPanel() { return *preferencesPanel_; }
    SystemColorScheme& colorScheme() { return *colorScheme_; }
    // The window that faces the room, made during construction.
    AudienceWindow* audienceWindow() { return audienceWindow_.get(); }
    // The audience section of the operator panel.
    AudienceSettingsController& audienceSettings() { return *audienceSettings_; }
    // The keyboard: fixed keys, shortcuts, list keys and type-to-search.
    KeyHandler& keys() { return *keys_; }
    // The 33 ms tick (onPlaybackTimerTick) and the 5 s recovery retry
    // (onRecoveryRetryTick); both stop when the window shuts down.
    const QTimer& playbackTimer() const { return playbackTimer_; }
    const QTimer& recoveryRetryTimer() const { return recoveryRetryTimer_; }
    // True once the window has closed for good.
    bool isShutDown() const { return shutDown_; }
    // True while a close goes ahead without asking "Quit Jexo?" (the quit
    // command was confirmed or quit protection is off).
    bool closeConfirmed() const { return closeConfirmed_; }

    // Closing asked for by the system (a termination signal at logout or
    // shutdown), with nobody there to answer: no question is asked. Unless
    // edits are locked the recovery file is saved, once more when that
    // fails, and the event then ends even without its newest changes; the
    // window shuts down and the application is told to end. Safe to call
    // while a close is being handled or after the window has shut down.
    void closeForSignal();

    // Timer ticks: playback's half of the tick, the diagnostics report while
    // it shows and the indexing progress; the recovery retry.
    void onPlaybackTimerTick();
    void onRecoveryRetryTick();

    // The status line: the text in both status elements, with the unsaved
    // recovery note appended while recovery is not saved.
    void setStatus(const QString& text) override;
    QString status() const override;
    // Shows the media folder and, when it is unavailable, the warning and its
    // action in place of the compact status.
    void refreshMediaFolderSummary();

    // Enables the library, queue, queue-tab and history button groups after
    // what the lists say the operator can see.
    void updateCommandAvailability();
    // Overlays; see OverlayController.
    void openLibraryOverlay();
    void openSecondaryOverlay();
    void openDiagnosticsOverlay();
    void openOperatorPanel(int section);
    bool closeOpenOverlay();

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Notes the first paint, after which startOutputs runs when it waits for it.
    bool event(QEvent* event) override;
    // Hands the audience window its now-playing line, or the waiting text
    // when `idle`. Virtual so that a test can see the line.
    virtual void showAudienceNowPlaying(const QString& text, bool idle);

  private:
    // The quit command: asks "Quit Jexo?" with quit protection on, then
    // closes the window.
    FireAndForget confirmQuit();

    // The About command: "About Jexo" with the product data, one dialog at a
    // time.
    FireAndForget onAboutClicked();
    // Closing. With quit protection on and the close not yet confirmed, the
    // close is cancelled and the quit confirmation starts. Otherwise, unless
    // edits are locked, the recovery file is saved; when that fails the
    // "Recovery not saved" box offers Yes (retry once), No (close anyway) and
    // Cancel (stay open, the default). A close that goes ahead shuts the
    // window down and ends the application.
    void onAppWindowClosing(QCloseEvent* event);
    // Queues the start-up library load through the dispatcher: at the end of
    // construction, or at the first paint when the outputs wait for it.
    void queueStartupLibraryLoad();
    // The work item so queued: starts the start-up library load when the
    // window still exists.
    static void onStartupDispatch(QPointer<MainWindow> window);
    // The start-up messages, in the order the status line shows them.
    enum StartupMessage { kRecoveryOutcome, kLibraryLoad, kServerStart, kStartupMessages };
    // Puts one start-up message on the status line beside the others while
    // they are still its last message, so that all are seen; after another
    // message it stands alone, and the start-up messages that come later
    // join it.
    void setStartupMessage(StartupMessage which, const QString& text);
    // Shows `text` on the status line, with the recovery note when saves are
    // failing; leaves the start-up messages alone.
    void showStatusText(const QString& text);
    // True while the recovered event waits for its media folder, with no
    // media folder, or when the media folder is not an existing folder.
    bool isMediaFolderUnavailable() const;

    // Entry points of the window's other concerns, called by construction,
    // the timers and closing (the player and the audience window in
    // MainWindowAudience.cpp, the rest in MainWindowEntryPoints.cpp).
    void attachThemeHandlers();
    void applyOperatorThemeMode();
    // Shows the diagnostics report built from diagnosticsFacts
    // (MainWindowDiagnostics.cpp): the overlay's report, word cache, undo
    // history and timing texts, once the overlay is built, and the operator
    // panel's word cache line.
    void refreshDiagnosticsReport();
    // The live values the diagnostics report shows; only whether diagnostics
    // are enabled while they are not. Sizes no file: the library's size is the
    // snapshot's, measured in the background.
    DiagnosticsFacts diagnosticsFacts();
    // Puts the operator window where it was at the end of the last run, when that place is on
    // a connected display, else sizes it for the primary display's available area; maximised
    // when it was; and from now on keeps its place and state for the next run. Its app window
    // fits the frame to the display it lands on once shown (QtAppWindow).
    void restoreOperatorPlace();
    void createAudienceWindow();
    bool audienceWindowExists() const;
    void loadAudienceSettings();
    void populateAudienceSettingsControls();
    void loadShortcutSettings();
    void showAudienceOutputAtStartup();
    // The last start-up steps: the command buttons' labels and icons, the
    // remote server, when enabled, and the audience window (made here when
    // construction left it) on its display, without taking focus. Nothing
    // once the window has shut down.
    void startOutputs();
    // The same steps after the first paint, one per pass of the event loop,
    // so that the window keeps answering; the performance player, when the
    // audience window is made here, is set up off the UI thread meanwhile.
    void startOutputsStepwise();
    void postOutputStep();
    std::vector<std::function<void()>> outputSteps();
    // Sets up the player's library on a thread of its own, then hands the
    // player to the audience window's video and lets the queue's durations
    // be read.
    void openPlayerAhead();
    // The overlays the first paint does not show (the library, the remote
    // queue and the operator panel) wait outside the window until it has
    // painted, so that the look, the font size and the first show's polish
    // pass over the visible controls only. Their features hold and fill
    // their controls all the same. They come in after the first paint, one
    // per pass of the event loop, or all at once when one is about to open.
    void holdHiddenOverlays();
    void takeHeldOverlayIn();
    void postHeldOverlayIn();
    void takeHeldOverlaysIn();
    void closeAudienceWindowForGood();
    // The volume slider moved: once construction has finished, the volume is put in force and
    // saved.
    void onVolumeSliderValueChanged(double value);
    // The operator let go of the volume slider: the volume is put in force and always saved.
    void applyVolumeFromSlider();
    // The audience output commands; each ends with one status line.
    void showAudienceOutput();
    // Checks the Full screen buttons exactly while full screen is asked for.
    void showFullScreenRequest();
    void toggleAudienceFullScreen();
    void moveAudienceToNextDisplay();
    // Appends a step to the session playback record while recording.
    void recordSessionStep(const QString& label);

    void configureTimers();
    // Fills the file picker and the duration reader the deps left empty.
    void fillMissingPickers();
    // Builds the settings over their widgets and the overlays over theirs.
    void attachSettingsAndOverlays();
    // Builds the look and the settings panel's preference controls.
    void attachPreferences();
    // Takes the media folder and the music volume from the settings file
    // read at start-up, else the local settings (MainWindowSettings.cpp);
    // saves nothing.
    void takeStoredFolderAndVolume(const std::optional<ApplicationSettings>& file);
    // Loads the previous event and shows the outcome; false, with
    // startupFailure set and nothing changed, when the load failed.
    bool recoverPreviousEvent();
    void applyStartupMusicVolume(const std::optional<ApplicationSettings>& file);
    // Builds the filler tunes over their panel, once the file picker is set.
    void attachFillerTunes();
    // Builds the remote queue over its panel.
    void attachRemoteQueue();
    // Builds the playback feature over its controls, once the filler tunes exist, answers the
    // volume slider and the audience output buttons.
    void attachPlayback();
    // Builds the library over its controls, once the file picker is set,
    // connects the folder and rebuild controls and wires what it tells.
    void attachLibrary();
    // Builds the lists over their controls, once playback and the library
    // exist: they refresh when playback says so, and the command buttons
    // follow their selection.
    void attachLists();
    // Builds the commands once the lists exist and connects their buttons,
    // keys and menu actions (MainWindowCommands.cpp).
    void attachCommands();
    // Builds the session playback record over its buttons (MainWindowCommands.cpp).
    void attachSessionRecords();
    // Builds the audience settings over the operator panel once the lists exist.
    void attachAudienceSettings();
    // Builds the keyboard handling once the commands exist (MainWindowKeys.cpp).
    void attachKeys();
    // Stops the remote server, playback and the audience window once.
    void shutDown();
    // The selection as the event road, playback and the remote queue read
    // it, answered by the lists once they exist.
    std::uint32_t selectedSingerId() const override;
    std::uint32_t selectedQueueEntryId() const override;
    std::uint32_t selectedHistoryEntryId() const override;
    void selectSinger(std::uint32_t singerId) override;
    void selectQueueEntry(std::uint32_t queueEntryId) override;
    void selectHistoryEntry(std::uint32_t historyEntryId) override;

    // ---- State, in the order it is built. ----
    MainWindowDeps deps_;
    // Built before the features and destroyed after them, which may still
    // reach them while they go.
    Timings timings_;
    EventSession session_;
    std::unique_ptr<SettingsController> settings_;
    std::unique_ptr<SystemColorScheme> colorScheme_;
    std::unique_ptr<OperatorAppearance> appearance_;
    std::unique_ptr<PreferencesPanel> preferencesPanel_;
    std::unique_ptr<OverlayController> overlays_;

    // The playback feature (with the player of the performances), then the window that faces
    // the room and draws its video: declared in this order so that the audience window goes
    // first.
    std::unique_ptr<Playback> playback_;
    QtAppWindow operatorAppWindow_{this, deps_.displays};
    std::unique_ptr<AudienceWindow> audienceWindow_;
    // Follows both windows above, so it goes before them.
    WindowPlaceKeeper windowPlaces_{deps_.dispatcher};

    QTimer playbackTimer_;
    QTimer recoveryRetryTimer_;
    bool closeConfirmed_ = false;
    // When the tick last rebuilt the diagnostics report; the epoch = never.
    std::chrono::steady_clock::time_point lastDiagnosticsRefreshTime_{};
    // Read at the first report with diagnostics enabled.
    std::optional<MachineFacts> machineFacts_;

    QString startupFailure_;
    // The start-up messages while they are still the status line's last: the
    // recovery outcome, the library load's latest text and what the remote
    // server's start had to say; all empty once another message has replaced
    // them.
    std::array<QString, kStartupMessages> startupMessages_;

    std::unique_ptr<Ui::MainWindow> ui_;
    std::unique_ptr<DialogPresenter> ownDialogs_;
    std::optional<DialogGate> dialogGate_;
    std::unique_ptr<ShellReveal> ownShellReveal_;
    std::unique_ptr<FilePicker> ownFilePicker_;
    std::unique_ptr<FillerTunes> fillerTunes_;
    std::unique_ptr<RemoteQueueController> remoteQueue_;
    std::unique_ptr<Library> library_;
    // Reads playback and the library, so it goes before them.
    std::unique_ptr<Lists> lists_;
    // Reads the lists, playback, the library and the filler tunes, so it
    // goes before them.
    std::unique_ptr<Commands> commands_;
    // Reads the session, playback, the lists and the filler tunes.
    std::unique_ptr<SessionRecords> sessionRecords_;
    std::unique_ptr<AudienceSettingsController> audienceSettings_;
    // Reaches the commands, so it goes before them.
    std::unique_ptr<KeyHandler> keys_;
    bool shutDown_ = false;
    // True from the end of construction to the first paint when the outputs
    // start after it.
    bool awaitingFirstPaint_ = false;
    // The hidden overlays still waiting outside the window, in the order
    // they come in.
    std::vector<QWidget*> heldOverlays_;
    // The output steps still to run after the first paint, in order.
    std::vector<std::function<void()>> pendingOutputSteps_;
};

}  // namespace jexo::desktop
