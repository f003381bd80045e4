// The filler tunes' panel, settings and playlists, and the MP3 import.

#include "platform/qt/filler/FillerTunes.h"

#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "platform/qt/filler/FillerTunesPanel.h"
#include "platform/qt/system/FilePicker.h"
#include "ui_FillerTunesPanel.h"

namespace jexo::desktop {
namespace {

// The mode selector's entries, in their order.
const QString kModes[] = {QStringLiteral("off"), QStringLiteral("manual"),
                          QStringLiteral("between"), QStringLiteral("continuous")};

// Rounds to the nearest whole percent, halves away from zero: 37.6 gives "38%" and 12.5 gives
// "13%".
QString volumeText(double percent) { return QString::number(std::llround(percent)) + u'%'; }

}  // namespace

// The handlers are attached here, but each of them that checks `loaded_` ignores the controls
// until loadSettings has run.
FillerTunes::FillerTunes(FillerTunesDeps deps, FillerTunesPanel& panel)
    : deps_(std::move(deps)), panel_(panel) {
    attachControls();
}

FillerTunes::~FillerTunes() { shutdown(); }

void FillerTunes::attachControls() {
    Ui::FillerTunesPanel& ui = this->ui();
    connect(ui.fillerModeSelector, &QComboBox::currentIndexChanged, this,
            &FillerTunes::onModeChanged);
    connect(ui.fillerShuffleSwitch, &QCheckBox::toggled, this, &FillerTunes::onShuffleToggled);
    connect(ui.fillerVolumeSlider, &QSlider::valueChanged, this, &FillerTunes::onVolumeChanged);
    connect(ui.fillerPlaylistSelector, &QComboBox::currentIndexChanged, this,
            &FillerTunes::onPlaylistSelectionChanged);
    // Each button paired with the member it runs when clicked.
    const std::pair<QPushButton*, void (FillerTunes::*)()> buttons[] = {
        {ui.playFillerButton, &FillerTunes::play},
        {ui.previousFillerButton, &FillerTunes::playPrevious},
        {ui.nextFillerButton, &FillerTunes::playNext},
        {ui.stopFillerButton, &FillerTunes::stop},
        {ui.removeFillerTrackButton, &FillerTunes::removeSelectedTrack},
        {ui.moveFillerTrackUpButton, &FillerTunes::moveTrackUp},
        {ui.moveFillerTrackDownButton, &FillerTunes::moveTrackDown},
        {ui.newFillerPlaylistButton, &FillerTunes::createPlaylist},
        {ui.renameFillerPlaylistButton, &FillerTunes::renamePlaylist},
        {ui.deleteFillerPlaylistButton, &FillerTunes::deletePlaylist},
    };
    for (const auto& [button, handler] : buttons) {
        // The lambda drops clicked's checked argument, since every handler in the table takes
        // none.
        connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    }
    connect(ui.importFillerMp3Button, &QPushButton::clicked, this,
            [this] { onImportMp3Clicked(); });
}

// `loaded_` is set only after the panel is filled, so any signal raised while refreshPanel fills
// the controls finds the handlers still ignoring it.
void FillerTunes::loadSettings() {
    loadFillerTunesSettings(state_);
    refreshPanel();
    loaded_ = true;
}

Ui::FillerTunesPanel& FillerTunes::ui() const { return panel_.ui(); }

QString FillerTunes::statusText() const { return ui().fillerStatusText->text(); }

// Takes the later of the two separators, so mixed paths work: "C:\music/a.mp3" gives "a.mp3". With
// no separator both searches give -1, and mid(0) returns the whole path.
QString FillerTunes::fileNameOf(const QString& path) {
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(slash + 1);
}

// `settingsSaved` is called right after the save is handed over, whatever the store later tells
// `stored`.
void FillerTunes::save(std::function<void(bool)> stored) {
    saveFillerTunesSettings(state_, deps_.dispatcher, std::move(stored));
    if (deps_.settingsSaved) deps_.settingsSaved();
}

void FillerTunes::refreshPanel() {
    Ui::FillerTunesPanel& ui = this->ui();
    ui.fillerStatusText->setText(state_.currentTracks.isEmpty()
                                     ? QStringLiteral("No filler tunes queued")
                                     : QString::number(state_.currentTracks.size()) +
                                           QStringLiteral(" MP3 filler tune(s) in ") +
                                           state_.playlistName);

    // Filling the controls is no choice of the operator's: their handlers
    // must not see it.
    {
        const QSignalBlocker blocker(ui.fillerPlaylistSelector);
        ui.fillerPlaylistSelector->clear();
        // Falls back to the first entry when the current name is not among the playlists. Entries
        // are added in the map's order, which onPlaylistSelectionChanged relies on when it turns
        // an index back into a playlist.
        int selected = 0;
        int position = 0;
        for (const auto& [name, tracks] : state_.playlists) {
            ui.fillerPlaylistSelector->addItem(name);
            if (name == state_.playlistName) selected = position;
            ++position;
        }
        ui.fillerPlaylistSelector->setCurrentIndex(selected);
    }
    ui.fillerPlaylistNameTextBox->setText(state_.playlistName);
    {
        const QSignalBlocker blocker(ui.fillerModeSelector);
        // A mode outside kModes shows as index 0, "off".
        const auto* mode = std::find(std::begin(kModes), std::end(kModes), state_.mode);
        ui.fillerModeSelector->setCurrentIndex(
            mode == std::end(kModes) ? 0 : static_cast<int>(mode - std::begin(kModes)));
    }
    {
        const QSignalBlocker blocker(ui.fillerShuffleSwitch);
        ui.fillerShuffleSwitch->setChecked(state_.shuffle);
    }
    // Stored volume is a fraction; a value past 1.0, say 1.3, shows as 100%.
    const double volume = std::clamp(state_.volume, 0.0, 1.0) * 100.0;
    {
        const QSignalBlocker blocker(ui.fillerVolumeSlider);
        ui.fillerVolumeSlider->setValue(static_cast<int>(std::lround(volume)));
    }
    ui.fillerVolumeText->setText(volumeText(volume));

    // The track list is not blocked: it has no handler attached here. Row labels count from 1.
    ui.fillerTrackList->clear();
    for (qsizetype i = 0; i < state_.currentTracks.size(); ++i) {
        ui.fillerTrackList->addItem(QString::number(i + 1) + QStringLiteral(". ") +
                                    fileNameOf(state_.currentTracks[i]));
    }
    // The stored current index is shown as the selected row only when there are tracks.
    if (!state_.currentTracks.isEmpty()) ui.fillerTrackList->setCurrentRow(state_.currentIndex);
}

void FillerTunes::onModeChanged(int index) {
    // The combo gives -1 while it is empty, which is skipped.
    if (!loaded_ || index < 0 || index >= static_cast<int>(std::size(kModes))) return;
    // Choosing the mode already held writes nothing.
    if (kModes[index] == state_.mode) return;
    state_.mode = kModes[index];
    save();
    refreshPanel();
}

void FillerTunes::onShuffleToggled(bool on) {
    if (!loaded_) return;
    state_.shuffle = on;
    save();
}

void FillerTunes::onVolumeChanged(int value) {
    if (!loaded_) return;
    // Slider steps 0..100 become 0.0..1.0. Every step is applied and saved, so a drag saves once
    // per value.
    state_.volume = value / 100.0;
    applyVolume(state_.volume);
    ui().fillerVolumeText->setText(volumeText(value));
    save();
}

void FillerTunes::onPlaylistSelectionChanged(int index) {
    if (!loaded_ || index < 0 || index >= static_cast<int>(state_.playlists.size())) return;
    // The index counts through the playlists in the same order refreshPanel added them.
    const auto chosen = std::next(state_.playlists.begin(), index);
    if (chosen->first == state_.playlistName) return;
    // The name is copied out of the map before the whole state is handed to
    // syncCurrentFillerPlaylist.
    const QString name = chosen->first;
    syncCurrentFillerPlaylist(state_);
    state_.playlistName = name;
    state_.currentTracks = state_.playlists[name];
    save();
    refreshPanel();
}

void FillerTunes::createPlaylist() {
    syncCurrentFillerPlaylist(state_);
    const QString name = normalizeFillerPlaylistName(ui().fillerPlaylistNameTextBox->text());
    // A name that already exists switches to nothing; the state is still saved and the panel
    // refreshed.
    if (!state_.playlists.contains(name)) {
        state_.playlists.emplace(name, QStringList());
        state_.playlistName = name;
        state_.currentTracks.clear();
    }
    save();
    refreshPanel();
}

void FillerTunes::renamePlaylist() {
    const QString name = normalizeFillerPlaylistName(ui().fillerPlaylistNameTextBox->text());
    // Renaming onto the current name or onto another playlist's name does nothing and saves
    // nothing.
    if (name == state_.playlistName || state_.playlists.contains(name)) return;
    state_.playlists.erase(state_.playlistName);
    state_.playlistName = name;
    state_.playlists[name] = state_.currentTracks;
    save();
    refreshPanel();
}

void FillerTunes::deletePlaylist() {
    state_.playlists.erase(state_.playlistName);
    // The state is never left without a playlist: deleting the last one creates an empty default
    // one.
    if (state_.playlists.empty()) {
        state_.playlists.emplace(defaultFillerPlaylistName(), QStringList());
    }
    // The first playlist in map order becomes current after a delete.
    state_.playlistName = state_.playlists.begin()->first;
    state_.currentTracks = state_.playlists.begin()->second;
    save();
    refreshPanel();
}

void FillerTunes::removeSelectedTrack() {
    const int row = ui().fillerTrackList->currentRow();
    // `currentRow` is -1 when nothing is selected.
    if (row < 0 || row >= state_.currentTracks.size()) {
        deps_.showStatus(QStringLiteral("No filler track is selected."));
        return;
    }
    state_.currentTracks.removeAt(row);
    save();
    refreshPanel();
}

void FillerTunes::moveTrackUp() {
    const int row = ui().fillerTrackList->currentRow();
    // Row 0 cannot move up.
    if (row <= 0 || row >= state_.currentTracks.size()) return;
    state_.currentTracks.swapItemsAt(row, row - 1);
    save();
    refreshPanel();
    // refreshPanel selects the stored current index, so the moved row is selected again
    // afterwards.
    ui().fillerTrackList->setCurrentRow(row - 1);
}

void FillerTunes::moveTrackDown() {
    const int row = ui().fillerTrackList->currentRow();
    // The last row cannot move down. With no tracks the bound is -1, so every row returns here.
    if (row < 0 || row >= state_.currentTracks.size() - 1) return;
    state_.currentTracks.swapItemsAt(row, row + 1);
    save();
    refreshPanel();
    ui().fillerTrackList->setCurrentRow(row + 1);
}

FireAndForget FillerTunes::onImportMp3Clicked() {
    // The coroutine may resume after the picker closes, when the panel may be gone or shut down;
    // `self` tells.
    const QPointer<FillerTunes> self(this);
    try {
        const std::optional<QStringList> picked =
            co_await pickFiles(*deps_.filePicker, panel_.window(), QStringLiteral(".mp3"));
        // A cancelled pick gives no list and falls through as an empty one, saving and reporting
        // that nothing was imported.
        if (!self || shutDown_) co_return;
        QStringList added;
        for (const QString& path : picked.value_or(QStringList())) {
            // Skips paths that cannot be stored and paths already listed, including a path picked
            // twice, since each one is appended before the next is checked.
            if (!isStorableFillerTrackPath(path) || state_.currentTracks.contains(path)) continue;
            state_.currentTracks.append(path);
            added.append(path);
        }
        refreshPanel();
        if (added.isEmpty()) {
            save();
            deps_.showStatus(QStringLiteral("No new MP3 filler tracks were imported."));
            co_return;
        }
        // Only the import's own tracks are reported on: the status waits for the store's answer.
        save([self, added](bool stored) {
            if (!self) return;
            if (stored) {
                self->deps_.showStatus(QStringLiteral("Imported MP3 filler tracks."));
                return;
            }
            // Tracks that were never stored would vanish at the next start
            // while the panel shows them.
            for (const QString& path : added) self->state_.currentTracks.removeOne(path);
            // After the unstored tracks are removed, the playlist is synced again so that it
            // matches the panel.
            syncCurrentFillerPlaylist(self->state_);
            self->refreshPanel();
            self->deps_.showStatus(QStringLiteral("Could not import MP3 filler tracks."));
        });
    } catch (...) {
        // A failed pick is reported only while the panel is still there and not shut down.
        if (self && !shutDown_) {
            deps_.showStatus(QStringLiteral("Could not import MP3 filler tracks."));
        }
    }
}

}  // namespace jexo::desktop
