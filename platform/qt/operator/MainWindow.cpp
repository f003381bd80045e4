#include "platform/qt/operator/MainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/qt/appearance/BandedPaintStyle.h"
#include "platform/qt/commands/Commands.h"
#include "platform/qt/event/CommandGuard.h"
#include "platform/qt/filler/FillerTunes.h"
#include "platform/qt/media/DurationReader.h"
#include "platform/qt/operator/StartupRecoveryOutcome.h"
#include "platform/qt/records/SessionRecords.h"
#include "platform/qt/remote/RemoteLibrarySource.h"
#include "platform/qt/store/recovery/RecoveryArchive.h"
#include "platform/qt/store/recovery/RecoveryLoad.h"
#include "platform/qt/system/DialogPresenter.h"
#include "platform/qt/system/MessageBoxService.h"
#include "platform/qt/system/OrderedWriter.h"
#include "platform/qt/system/ShellReveal.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/system/UiDispatcher.h"
#include "ui_LibraryPanel.h"
#include "ui_MainWindow.h"
#include "ui_OperatorPanel.h"
#include "ui_RemotePanel.h"
#include "ui_StagePanel.h"

namespace jexo::desktop {
namespace {

constexpr int kPlaybackTickMs = 33;
constexpr auto kDiagnosticsRefreshInterval = std::chrono::seconds(1);
constexpr int kRecoveryRetryMs = 5000;
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 800;

int volumeSliderValue(double volume) { return static_cast<int>(std::lround(volume * 100.0)); }

}  // namespace

MainWindow::MainWindow(MainWindowDeps windowDeps, QWidget* parent)
    : QMainWindow(parent),
      deps_(std::move(windowDeps)),
      session_(*this, *this, timings_, deps_.dispatcher),
      ui_(std::make_unique<Ui::MainWindow>()) {
    // 1. The members above hold their start values; the five timers exist.
    // 2. The window's content, drawn by the application's style in bands.
    BandedPaintStyle::install();
    ui_->setupUi(this);
    // The command bar's buttons keep their places whether the compact status
    // shows or the media folder warning stands in for it.
    QSizePolicy compactStatus = ui_->compactStatusText->sizePolicy();
    compactStatus.setRetainSizeWhenHidden(true);
    ui_->compactStatusText->setSizePolicy(compactStatus);
    if (deps_.startOutputsAfterFirstPaint) holdHiddenOverlays();
    if (deps_.dialogs == nullptr) {
        ownDialogs_ = std::make_unique<QtDialogPresenter>(this);
        deps_.dialogs = ownDialogs_.get();
    }
    dialogGate_.emplace(*deps_.dialogs, *this, session_.model());
    if (deps_.shellReveal == nullptr) {
        ownShellReveal_ = std::make_unique<DesktopShellReveal>();
        deps_.shellReveal = ownShellReveal_.get();
    }
    attachSettingsAndOverlays();
    connect(&session_, &EventSession::eventChanged, this, [this] {
        lists_->refreshAll();
        updateCommandAvailability();
    });
    connect(&session_, &EventSession::stepRecorded, this, &MainWindow::recordSessionStep);
    connect(&session_, &EventSession::stepApplied, this,
            [this](const QString& label, bool redo, bool currentReplaced) {
                playback_->onStepApplied(label, redo, currentReplaced);
            });
    connect(ui_->quitAction, &QAction::triggered, this, [this] { confirmQuit(); });
    connect(ui_->aboutAction, &QAction::triggered, this, [this] { onAboutClicked(); });
    fillMissingPickers();
    attachLibrary();
    attachRemoteQueue();
    attachFillerTunes();
    attachPlayback();
    attachLists();
    attachCommands();
    attachSessionRecords();
    attachAudienceSettings();
    attachKeys();

    // 3. Stored settings of the filler tunes, the session record, the
    //    operator preferences and the remote server.
    fillerTunes_->loadSettings();
    // The settings file is read once; everything construction takes from it
    // comes from this read.
    const std::optional<ApplicationSettings> storedSettings = settings_->loadPreferences();
    takeStoredFolderAndVolume(storedSettings);
    remoteQueue_->loadSettings(storedSettings);

    // 4. Theme, then the font size (see OperatorAppearance::applyFontSize).
    attachThemeHandlers();
    applyOperatorThemeMode();
    preferencesPanel_->showLoaded();

    // 5. Common filename word limit.
    settings_->settleCommonFilenameWordLimit();

    // 6. Diagnostics report text, rebuilt from now on whenever a timing point
    //    is recorded or diagnostics are switched.
    refreshDiagnosticsReport();
    timings_.setChanged([this] { refreshDiagnosticsReport(); });

    // 7. Size, and the place of the last run.
    resize(kWindowWidth, kWindowHeight);
    restoreOperatorPlace();

    // 8-9. The performance player and the audience window that shows it,
    //      now or after the first paint, with the outputs.
    playback_->createPlayer();
    if (!deps_.startOutputsAfterFirstPaint) createAudienceWindow();

    // 10. Audience settings and keyboard shortcuts.
    loadAudienceSettings();
    populateAudienceSettingsControls();
    loadShortcutSettings();

    // 11. Timers.
    configureTimers();

    // 12. The closing handler is closeEvent; nothing to register.

    // 13-16. The previous event. When the recovery file could not be read
    //        for a reason of the system's, the window goes no further: the
    //        launch reports it and ends, and nothing is written meanwhile.
    if (!recoverPreviousEvent()) return;

    // 17. The start-up library load runs once the window is up, or once it
    //     has painted when the outputs wait for that.
    if (!deps_.startOutputsAfterFirstPaint) queueStartupLibraryLoad();

    // 18. Music volume.
    applyStartupMusicVolume(storedSettings);

    // 19. Panels; construction is finished from here on.
    lists_->refreshUpNextPanel();
    commands_->updateUndoRedoLabels();
    refreshMediaFolderSummary();
    updateCommandAvailability();
    settings_->markLoaded();
    // Every setting a save writes has been read by now (the media folder, the
    // volume and the remote settings included), so the stores are brought in
    // step once; saved any earlier, the local settings' word limit, volume
    // or remote values would be overwritten before being read.
    settings_->saveSettings();

    // 20-21. The command buttons' labels, the remote queue server and the
    //        audience output, now or after the first paint.
    remoteQueue_->refreshStatusPanel();
    awaitingFirstPaint_ = deps_.startOutputsAfterFirstPaint;
    if (!awaitingFirstPaint_) startOutputs();
}

void MainWindow::startOutputs() {
    if (shutDown_) return;
    for (const std::function<void()>& step : outputSteps()) step();
}

std::vector<std::function<void()>> MainWindow::outputSteps() {
    std::vector<std::function<void()>> steps;
    // Looking the icons up in the desktop's theme reads its index files.
    steps.emplace_back([this] { appearance_->applyCommandLabels(); });
    const bool makeAudienceWindow = !audienceWindow_;
    if (makeAudienceWindow) {
        steps.emplace_back([this] { createAudienceWindow(); });
        steps.emplace_back([this] { loadAudienceSettings(); });
    }
    // The server's state shows in its panel: the status line keeps the
    // outcome of the recovery and of the library load, and takes beside
    // them only what the host must act on (phones cannot reach a server
    // that failed to start).
    steps.emplace_back([this] {
        if (remoteQueue_->enabled() && deps_.remoteListen.startAtConstruction) {
            remoteQueue_->start(RemoteStartNotice::PanelOnly);
            if (!remoteQueue_->startNotice().isEmpty()) {
                setStartupMessage(kServerStart, remoteQueue_->startNotice());
            }
        }
    });
    // The first show makes the audience window's OpenGL context. libmpv is
    // loaded after it, and the queue's durations are read once libmpv is
    // set up: the loader takes one lock for every library, which OpenGL's
    // drivers and any thread the UI thread starts would wait for, and
    // libmpv brings in the libavformat that the durations' reader loads.
    steps.emplace_back([this] { showAudienceOutputAtStartup(); });
    if (makeAudienceWindow) {
        steps.emplace_back([this] { openPlayerAhead(); });
    } else {
        steps.emplace_back([this] { lists_->queueDurations().resume(); });
    }
    return steps;
}

void MainWindow::startOutputsStepwise() {
    pendingOutputSteps_ = outputSteps();
    postOutputStep();
}

void MainWindow::postOutputStep() {
    QTimer::singleShot(0, this, [this] {
        if (shutDown_ || pendingOutputSteps_.empty()) return;
        const std::function<void()> step = std::move(pendingOutputSteps_.front());
        pendingOutputSteps_.erase(pendingOutputSteps_.begin());
        // Posted first, so that a step that fails leaves the others to run.
        if (!pendingOutputSteps_.empty()) postOutputStep();
        runGuarded(*this, QStringLiteral("Could not start an output."), step);
    });
}

void MainWindow::openPlayerAhead() {
    playback_->player()->openAhead([this] {
        // The player ends this thread before it goes, and the player goes
        // before the window: the window is still there to post to.
        QMetaObject::invokeMethod(
            this,
            [this] {
                runGuarded(*this, QStringLiteral("Could not show the performance video."), [this] {
                    if (shutDown_) return;
                    if (audienceWindow_) audienceWindow_->setMediaPlayer(playback_->player());
                    lists_->queueDurations().resume();
                });
            },
            Qt::QueuedConnection);
    });
}

bool MainWindow::event(QEvent* event) {
    if (event->type() == QEvent::Paint && awaitingFirstPaint_) {
        awaitingFirstPaint_ = false;
        // Posted, so that the painted frame reaches the screen first. The
        // first overlay comes in before the library's results fill its list.
        postHeldOverlayIn();
        queueStartupLibraryLoad();
        startOutputsStepwise();
    }
    return QMainWindow::event(event);
}

void MainWindow::holdHiddenOverlays() {
    heldOverlays_ = {ui_->libraryOverlay, ui_->secondaryOverlay, ui_->operatorPanel};
    for (QWidget* overlay : heldOverlays_) {
        overlay->setParent(nullptr);
        // Each control asked at its making to be polished once the event
        // loop runs. Polished before the look's rules reach it, a control
        // would have the palette written after them cover their colours:
        // held controls are polished when they come in, after the look.
        QCoreApplication::removePostedEvents(overlay, QEvent::PolishRequest);
        for (QWidget* control : overlay->findChildren<QWidget*>()) {
            QCoreApplication::removePostedEvents(control, QEvent::PolishRequest);
        }
    }
}

void MainWindow::takeHeldOverlayIn() {
    if (heldOverlays_.empty()) return;
    QWidget* const overlay = heldOverlays_.front();
    heldOverlays_.erase(heldOverlays_.begin());
    // Under the diagnostics overlay, as the window's form stacks them.
    overlay->setParent(ui_->rootElement);
    ui_->rootLayout->addWidget(overlay, 0, 0);
    overlay->stackUnder(ui_->diagnosticsOverlay);
    if (shutDown_) return;
    // The look's first pass over an overlay's controls is most of the
    // cost; over those that have it, a pass is short.
    appearance_->applyThemeResources();
    appearance_->applyFontSize();
    if (!heldOverlays_.empty()) postHeldOverlayIn();
}

void MainWindow::postHeldOverlayIn() {
    QTimer::singleShot(0, this, [this] {
        runGuarded(*this, QStringLiteral("Could not put a settings panel in the window."),
                   [this] { takeHeldOverlayIn(); });
    });
}

void MainWindow::takeHeldOverlaysIn() {
    while (!heldOverlays_.empty()) takeHeldOverlayIn();
}

MainWindow::~MainWindow() {
    shutDown();
    // Back in the window, held overlays go with it, after the features.
    takeHeldOverlaysIn();
}

void MainWindow::fillMissingPickers() {
    if (deps_.filePicker == nullptr) {
        ownFilePicker_ = std::make_unique<QtFilePicker>();
        deps_.filePicker = ownFilePicker_.get();
    }
    if (!deps_.durationReader) deps_.durationReader = std::make_shared<AvFormatDurationReader>();
}

void MainWindow::attachFillerTunes() {
    FillerTunesDeps filler;
    filler.dispatcher = deps_.dispatcher;
    filler.makePlayer = deps_.makeFillerPlayer ? deps_.makeFillerPlayer : deps_.makeMediaPlayer;
    filler.filePicker = deps_.filePicker;
    filler.showStatus = [this](const QString& text) { setStatus(text); };
    filler.settingsSaved = [this] { recordSessionStep(QStringLiteral("Update filler tunes")); };
    fillerTunes_ =
        std::make_unique<FillerTunes>(std::move(filler), *ui_->stagePanel->ui().fillerPanel);
}

void MainWindow::attachRemoteQueue() {
    Ui::RemotePanel& remotePanel = ui_->secondaryOverlay->ui();
    RemoteQueueDeps remote;
    remote.dispatcher = deps_.dispatcher;
    remote.dialogs = deps_.dialogs;
    remote.listen = deps_.remoteListen;
    remote.guestAddresses = deps_.guestAddresses;
    remote.library = [this] {
        return remoteSearchLibrary(library_->snapshot(),
                                   library_->commonCacheFor(library_->snapshot()));
    };
    remote.duplicatesAllowed = [this] { return settings_->preferences().proMode; };
    remote.refreshLists = [this](std::uint32_t singerId) { lists_->refreshAll(singerId); };
    remote.refreshLibrarySearch = [this] {
        // An operation that added songs or read a folder leaves the library
        // ahead of the snapshot every search reads, a tool's included.
        library_->currentSnapshot();
        library_->requestSearch(true);
    };
    remote.saveSettingsFile = [this] {
        if (!settings_->applyInProgress()) settings_->saveSettings();
    };
    RemoteQueuePanel panel;
    panel.statusText = remotePanel.remoteStatusText;
    panel.addressRow = remotePanel.remoteAddressRow;
    panel.addressText = remotePanel.remoteAddressText;
    panel.copyAddress = remotePanel.copyRemoteAddressButton;
    panel.requestLog = remotePanel.remoteRequestLogList;
    panel.toggleServer = remotePanel.toggleRemoteServerButton;
    panel.clearRequests = remotePanel.clearRemoteRequestsButton;
    panel.removeRequest = remotePanel.removeRemoteRequestButton;
    panel.retryRequest = remotePanel.retryRemoteRequestButton;
    panel.serverSettings = remotePanel.remoteServerSettingsButton;
    remoteQueue_ = std::make_unique<RemoteQueueController>(std::move(remote), session_, *this,
                                                           *this, timings_, panel);
}

void MainWindow::attachLibrary() {
    Ui::LibraryPanel& libraryPanel = ui_->libraryOverlay->ui();
    Ui::OperatorPanel& settingsPanel = ui_->operatorPanel->ui();
    LibraryDeps library;
    library.session = &session_;
    library.status = this;
    library.dispatcher = deps_.dispatcher;
    library.beforeLibraryJob = deps_.beforeLibraryJob;
    library.steadyClock = deps_.steadyClock;
    library.wordLimit = [this] { return settings_->preferences().commonFilenameWordLimit; };
    library.widgets = {libraryPanel.libraryResultsList,  libraryPanel.searchTextBox,
                       libraryPanel.searchFieldSelector, libraryPanel.matchModeSelector,
                       libraryPanel.preflightButton,     libraryPanel.commonCacheStatusText,
                       libraryPanel.preflightStatusText};
    library.timings = &timings_;
    library.dialogs = &dialogGate();
    library.selection = this;
    library.filePicker = deps_.filePicker;
    library.pickerOwner = this;
    library.indexing = {ui_->indexingStatusText,
                        settingsPanel.panelIndexingStatusText,
                        ui_->indexingPanel,
                        settingsPanel.panelIndexingPanel,
                        ui_->indexingBusyIndicator,
                        settingsPanel.panelIndexingBusyIndicator,
                        ui_->chooseMediaFolderAction,
                        settingsPanel.chooseMediaFolderButton,
                        ui_->rebuildIndexAction,
                        settingsPanel.rebuildIndexButton,
                        libraryPanel.libraryRebuildIndexButton};
    LibraryActions& actions = library.actions;
    actions.playbackActive = [this] { return playback_->isActive(); };
    actions.stopPlayback = [this] { playback_->halt(); };
    actions.playingVolume = [this] {
        try {
            if (playback_->player()) return playback_->player()->volume();
        } catch (const std::exception&) {
            // The event's volume stands.
        }
        return session_.model().musicVolume();
    };
    actions.rememberPosition = [this](std::uint64_t positionMs) {
        playback_->rememberPositionForCurrent(positionMs);
    };
    actions.applyEventVolume = [this] {
        ui_->stagePanel->ui().volumeSlider->setValue(
            static_cast<int>(std::lround(session_.model().musicVolume() * 100.0)));
        playback_->applyEventVolume();
    };
    actions.saveSettings = [this] { settings_->saveSettings(); };
    actions.refreshLists = [this](std::uint32_t singerId) { lists().refreshAll(singerId); };
    actions.openMediaSettings = [this] { openOperatorPanel(1); };
    actions.refreshMediaFolderSummary = [this] { refreshMediaFolderSummary(); };
    actions.showStartupLoadStatus = [this](const QString& text) {
        setStartupMessage(kLibraryLoad, text);
    };
    actions.isShutDown = [this] { return isShutDown(); };
    library_ = std::make_unique<Library>(std::move(library));
    connect(library_.get(), &Library::selectionChanged, this,
            &MainWindow::updateCommandAvailability);
    connect(library_.get(), &Library::diagnosticsChanged, this,
            &MainWindow::refreshDiagnosticsReport);
    for (QPushButton* button :
         {ui_->mediaFolderUnavailableAction, settingsPanel.chooseMediaFolderButton}) {
        connect(button, &QPushButton::clicked, library_.get(), &Library::chooseFolder);
    }
    connect(ui_->chooseMediaFolderAction, &QAction::triggered, library_.get(),
            &Library::chooseFolder);
    for (QPushButton* button :
         {libraryPanel.libraryRebuildIndexButton, settingsPanel.rebuildIndexButton}) {
        connect(button, &QPushButton::clicked, library_.get(), &Library::rebuildIndex);
    }
    connect(ui_->rebuildIndexAction, &QAction::triggered, library_.get(), &Library::rebuildIndex);
}

void MainWindow::configureTimers() {
    playbackTimer_.setTimerType(Qt::PreciseTimer);
    playbackTimer_.setInterval(kPlaybackTickMs);
    connect(&playbackTimer_, &QTimer::timeout, this, &MainWindow::onPlaybackTimerTick);
    playbackTimer_.start();

    recoveryRetryTimer_.setInterval(kRecoveryRetryMs);
    connect(&recoveryRetryTimer_, &QTimer::timeout, this, &MainWindow::onRecoveryRetryTick);
    recoveryRetryTimer_.start();

    // The file as it is now is already in force: the watch remembers its
    // time before it starts, so that it is never applied a second time.
    settings_->startWatch();
}

bool MainWindow::recoverPreviousEvent() {
    const auto start = std::chrono::steady_clock::now();
    RecoveredEvent recovered;
    std::uint64_t recoveredPositionMs = 0;
    try {
        recovered = deps_.takeRecoveredEvent ? deps_.takeRecoveredEvent() : loadEventRecovery({});
    } catch (const std::bad_alloc&) {
        startupFailure_ = QStringLiteral("There was not enough memory to read ") +
                          QString::fromStdString(eventRecoveryPath()) + QStringLiteral(".");
        return false;
    } catch (const std::exception& error) {
        startupFailure_ = QString::fromLocal8Bit(error.what()) + QStringLiteral(".");
        return false;
    } catch (...) {
        startupFailure_ = QStringLiteral("Could not read ") +
                          QString::fromStdString(eventRecoveryPath()) + QStringLiteral(".");
        return false;
    }
    const RecoveryLoadResult result = recovered.result;
    StartupRecoveryFacts facts;
    facts.result = result;
    facts.fromBackup = recovered.fromBackup();
    facts.primaryDamaged = recovered.primaryResult == RecoveryLoadResult::Damaged;
    if (recovered.holdsEvent()) {
        session_.model() = std::move(recovered.model);
        // An event saved before any folder was chosen names none: the folder
        // the window took from the settings stands, and is loaded later.
        if (!recovered.mediaFolder.empty())
            session_.setMediaFolder(std::move(recovered.mediaFolder));
        recoveredPositionMs = recovered.playbackPositionMs;
        if (const auto& current = session_.model().current(); current && recoveredPositionMs > 0) {
            facts.resumeSinger = QString::fromStdString(current->singer);
            facts.resumeTitle = QString::fromStdString(current->song.title);
            facts.resumePositionMs = recoveredPositionMs;
        }
    } else {
        // Every damaged file the load could not use is moved aside before
        // anything is written: the first saves would replace it.
        facts.backupDamaged = recovered.backupResult == RecoveryLoadResult::Damaged;
        facts.damagedFilesPreserved =
            (result != RecoveryLoadResult::Damaged || preserveCorruptRecoveryFile()) &&
            (!facts.backupDamaged || preserveCorruptRecoveryBackup());
    }
    const StartupRecoveryOutcome outcome = startupRecoveryOutcome(facts);
    timings_.record(QStringLiteral("Recovery.Action"),
                    static_cast<std::uint64_t>(elapsedMilliseconds(start)),
                    QStringLiteral("startup load ") + outcome.timingWord);

    library_->refreshSnapshot();

    playback_->adoptRecoveredEvent(recoveredPositionMs);

    if (outcome.awaitsMediaFolder) session_.setAwaitsMediaFolder(true);
    if (outcome.locksEdits) session_.setEditsLocked(true);
    if (outcome.refreshesLists) {
        library_->requestSearch(true);
        lists_->refreshAll();
    }
    if (outcome.appliesVolume) {
        playback_->applyEventVolume();
        ui_->stagePanel->ui().volumeSlider->setValue(
            volumeSliderValue(session_.model().musicVolume()));
    }
    if (!outcome.status.isEmpty()) setStartupMessage(kRecoveryOutcome, outcome.status);
    return true;
}

void MainWindow::queueStartupLibraryLoad() {
    // The weak reference lets the load find the window gone.
    if (deps_.dispatcher != nullptr) {
        deps_.dispatcher->tryEnqueue(
            [window = QPointer<MainWindow>(this)] { onStartupDispatch(window); });
    }
}

void MainWindow::onStartupDispatch(QPointer<MainWindow> window) {
    if (window) window->library().loadPreferredFolderAfterStartup();
}

void MainWindow::onPlaybackTimerTick() {
    if (!ui_->diagnosticsOverlay->isHidden()) {
        const auto now = deps_.steadyClock ? deps_.steadyClock() : std::chrono::steady_clock::now();
        if (lastDiagnosticsRefreshTime_ == std::chrono::steady_clock::time_point{} ||
            now - lastDiagnosticsRefreshTime_ >= kDiagnosticsRefreshInterval) {
            lastDiagnosticsRefreshTime_ = now;
            refreshDiagnosticsReport();
        }
    }
    playback_->tick();
    library_->showIndexingProgress();
}

void MainWindow::onRecoveryRetryTick() {
    refreshMediaFolderSummary();
    session_.recovery().retry();
}

void MainWindow::setStatus(const QString& text) {
    startupMessages_.fill(QString());
    showStatusText(text);
}

void MainWindow::showStatusText(const QString& text) {
    refreshMediaFolderSummary();
    const QString shown = session_.recovery().noted(text);
    ui_->statusText->setText(shown);
    ui_->compactStatusText->setText(shown);
}

QString MainWindow::status() const { return ui_->statusText->text(); }

void MainWindow::setStartupMessage(StartupMessage which, const QString& text) {
    startupMessages_[which] = text;
    QStringList shown;
    for (const QString& message : startupMessages_) {
        if (!message.isEmpty()) shown.append(message);
    }
    showStatusText(shown.join(QLatin1Char(' ')));
}

bool MainWindow::isMediaFolderUnavailable() const {
    if (session_.awaitsMediaFolder() || session_.mediaFolder().empty()) return true;
    std::error_code error;
    return !std::filesystem::is_directory(session_.mediaFolder(), error) || error;
}

void MainWindow::refreshMediaFolderSummary() {
    const bool unavailable = isMediaFolderUnavailable();
    // Without a folder ever chosen nothing went away: the line only asks for one.
    const bool noneChosen = session_.mediaFolder().empty() && !session_.awaitsMediaFolder();
    ui_->mediaFolderUnavailableWarning->setVisible(unavailable && !noneChosen);
    ui_->mediaFolderChoosePrompt->setVisible(noneChosen);
    ui_->mediaFolderUnavailableAction->setVisible(unavailable);
    ui_->compactStatusText->setVisible(!unavailable);
    const QString folder = session_.mediaFolder().empty()
                               ? QStringLiteral("No media folder selected")
                               : QString::fromUtf8(session_.mediaFolder());
    ui_->mediaFolderText->setText(folder);
    ui_->operatorPanel->ui().panelMediaFolderText->setText(folder);
}

void MainWindow::closeEvent(QCloseEvent* event) { onAppWindowClosing(event); }

void MainWindow::onAppWindowClosing(QCloseEvent* event) {
    if (shutDown_) {
        event->accept();
        return;
    }
    if (preferences().quitProtectionEnabled && !closeConfirmed_) {
        event->ignore();
        // Started after this close has been refused: a close asked for while
        // this one is still being handled would be swallowed.
        QMetaObject::invokeMethod(
            this, [this] { confirmQuit(); }, Qt::QueuedConnection);
        return;
    }
    if (!session_.editsLocked() && !session_.recovery().saveAndWait()) {
        MessageBoxRequest request;
        request.owner = this;
        request.title = QStringLiteral("Recovery not saved");
        request.text = QStringLiteral(
            "Jexo could not save the newest event recovery.\n\nYes: retry now\nNo: exit without "
            "the newest recovery changes\nCancel: keep Jexo open");
        request.icon = MessageBoxIcon::Warning;
        request.buttons = MessageBoxButtons::YesNoCancel;
        request.defaultAnswer = MessageBoxAnswer::Cancel;
        const MessageBoxAnswer answer = deps_.messageBoxes->show(request);
        const bool closeAnyway =
            answer == MessageBoxAnswer::No ||
            (answer == MessageBoxAnswer::Yes && session_.recovery().saveAndWait());
        if (!closeAnyway) {
            closeConfirmed_ = false;
            event->ignore();
            return;
        }
    }
    shutDown();
    event->accept();
    if (deps_.quitApplication) deps_.quitApplication();
}

void MainWindow::closeForSignal() {
    if (!shutDown_) {
        // One bound for the save and its one retry: the system that sent the signal waits for
        // the whole quit.
        const auto deadline = std::chrono::steady_clock::now() + kWriteWaitLimit;
        const auto left = [deadline] {
            return std::max(deadline - std::chrono::steady_clock::now(),
                            std::chrono::steady_clock::duration::zero());
        };
        if (!session_.editsLocked() && !session_.recovery().saveAndWait(left())) {
            session_.recovery().saveAndWait(left());
        }
        shutDown();
        hide();
    }
    if (deps_.quitApplication) deps_.quitApplication();
}

FireAndForget MainWindow::confirmQuit() {
    if (dialogGate().isOpen()) {
        setStatus(QStringLiteral("Finish the open dialog before quitting Jexo."));
        co_return;
    }
    if (!preferences().quitProtectionEnabled) {
        closeConfirmed_ = true;
        close();
        co_return;
    }
    dialogGate().tryOpen();
    const QPointer<MainWindow> self(this);
    bool confirmed = false;
    try {
        ContentDialogRequest request;
        request.title = QStringLiteral("Quit Jexo?");
        request.content = QStringLiteral(
            "This will close the operator window and audience window for the current event.");
        request.primaryButtonText = QStringLiteral("Quit");
        request.closeButtonText = QStringLiteral("Keep Open");
        confirmed = co_await showContentDialog(*deps_.dialogs, std::move(request)) ==
                    ContentDialogResult::Primary;
    } catch (...) {
        if (!self) co_return;
        dialogGate().close();
        setStatus(QStringLiteral("Could not open the quit confirmation. Jexo stayed open."));
        co_return;
    }
    if (!self) co_return;
    dialogGate().close();
    if (confirmed) {
        closeConfirmed_ = true;
        close();
    } else {
        setStatus(QStringLiteral("Quit cancelled."));
    }
}

void MainWindow::shutDown() {
    if (shutDown_) return;
    shutDown_ = true;
    // The features record while they stop; the report must not read them.
    timings_.setChanged({});
    remoteQueue_->stop();
    playback_->shutdown();
    fillerTunes_->shutdown();
    library_->shutdown();
    sessionRecords_->waitForWrites();
    // The ticks end with playback: none may run against a closing window.
    for (QTimer* timer : {&playbackTimer_, &recoveryRetryTimer_}) {
        timer->stop();
        timer->disconnect(this);
    }
    settings_->stopWatch();
    windowPlaces_.storeNow();
    closeAudienceWindowForGood();
    playback_->disposePlayer();
}

}  // namespace jexo::desktop
