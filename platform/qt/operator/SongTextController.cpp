#include "platform/qt/operator/SongTextController.h"

#include <sys/stat.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <stdexcept>

#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/operator/SongTexts.h"
#include "platform/qt/system/ShellReveal.h"
#include "ui_MainWindow.h"

namespace jexo::desktop {
namespace {

const QString kCopyFailed = QStringLiteral("Could not copy to the clipboard.");

QString copiedMessage(bool artistAndTitle) {
    return artistAndTitle ? QStringLiteral("Copied artist and title.")
                          : QStringLiteral("Copied file path.");
}

// Throws where the clipboard is unavailable, before any status is set.
void copySongText(MainWindow& window, const jexo::core::Song& song, bool artistAndTitle) {
    copyTextToClipboard(artistAndTitle ? songArtistTitleText(song) : QString::fromUtf8(song.path));
    window.setStatus(copiedMessage(artistAndTitle));
}

// The library song selected in view, or null once the status line has said
// what to select.
const jexo::core::Song* selectedLibrarySong(MainWindow& window) {
    if (!window.hasVisibleLibrarySelection()) {
        window.setStatus(QStringLiteral("Open Library and select a visible song first."));
        return nullptr;
    }
    const jexo::core::Song* song =
        window.session().model().findSong(window.selectedLibrarySongId());
    if (song == nullptr) window.setStatus(QStringLiteral("Select a song first."));
    return song;
}

}  // namespace

void copyTextToClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) throw std::runtime_error("The clipboard is unavailable.");
    clipboard->setText(text, QClipboard::Clipboard);
}

void SongTextController::attach() {
    Ui::MainWindow& ui = window_->ui();
    QObject::connect(ui.copyQueuedSongArtistTitleButton, &QPushButton::clicked, window_,
                     [this] { copyQueuedSongArtistAndTitle(); });
    QObject::connect(ui.copyQueuedSongPathButton, &QPushButton::clicked, window_,
                     [this] { copySelectedQueueSongPath(); });
    QObject::connect(ui.copyLibrarySongArtistTitleButton, &QPushButton::clicked, window_,
                     [this] { copyLibrarySongArtistAndTitle(); });
    QObject::connect(ui.copyLibrarySongPathButton, &QPushButton::clicked, window_,
                     [this] { copySelectedLibrarySongPath(); });
    QObject::connect(ui.revealSongButton, &QPushButton::clicked, window_,
                     [this] { revealSongInExplorer(); });
}

void SongTextController::copyQueuedSongArtistAndTitle() { copyQueuedSong(Copy::ArtistAndTitle); }
void SongTextController::copySelectedQueueSongPath() { copyQueuedSong(Copy::Path); }
void SongTextController::copyLibrarySongArtistAndTitle() { copyLibrarySong(Copy::ArtistAndTitle); }
void SongTextController::copySelectedLibrarySongPath() { copyLibrarySong(Copy::Path); }

void SongTextController::copyQueuedSong(Copy what) {
    MainWindow& window = *window_;
    try {
        if (!window.hasVisibleQueueSelection()) {
            window.setStatus(
                QStringLiteral("Open the Queue tab and select a visible queued song first."));
            return;
        }
        const jexo::core::QueueEntry* entry = window.selectedQueueEntry();
        if (entry == nullptr) {
            window.setStatus(QStringLiteral("Select a queued song first."));
            return;
        }
        copySongText(window, entry->song, what == Copy::ArtistAndTitle);
    } catch (...) {
        window.setStatus(kCopyFailed);
    }
}

void SongTextController::copyLibrarySong(Copy what) {
    MainWindow& window = *window_;
    try {
        const jexo::core::Song* song = selectedLibrarySong(window);
        if (song == nullptr) return;
        copySongText(window, *song, what == Copy::ArtistAndTitle);
    } catch (...) {
        window.setStatus(kCopyFailed);
    }
}

void SongTextController::revealSongInExplorer() {
    MainWindow& window = *window_;
    try {
        const jexo::core::Song* song = selectedLibrarySong(window);
        if (song == nullptr) return;
        struct stat status {};
        if (::stat(song->path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
            window.setStatus(
                QStringLiteral("That media file is offline or no longer exists. Reconnect its "
                               "drive or refresh the library."));
            return;
        }
        // A path whose bytes do not survive the trip through a file URL would
        // show some other file, or none.
        const QString path = QFile::decodeName(QByteArray::fromStdString(song->path));
        if (QFile::encodeName(path).toStdString() != song->path) {
            window.setStatus(
                QStringLiteral("Could not resolve the selected media file in the file manager."));
            return;
        }
        const QPointer<MainWindow> alive(&window);
        window.deps.shellReveal->showItem(path, [alive](bool shown) {
            if (!alive) return;
            try {
                alive->setStatus(shown ? QStringLiteral("Opened the song in the file manager.")
                                       : QStringLiteral("Could not reveal the song in the file "
                                                        "manager."));
            } catch (...) {
                // The status line is gone with the window.
            }
        });
    } catch (...) {
        window.setStatus(QStringLiteral("Could not reveal the song in the file manager."));
    }
}

}  // namespace jexo::desktop
