/*
 * Answers the copy and reveal buttons: each handler finds the selected song through Lists, refuses
 * when the operator cannot see the selection, and ends with one message to the status sink held in
 * Lists' dependencies. Queue copies read the song from the selected queue entry. Library copies
 * and the reveal look up the selected song id in the session's model through selectedLibrarySong.
 * Copying builds the artist-title text or the UTF-8 path and hands it to copyTextToClipboard.
 * Revealing checks the path on disk and its trip through Qt's file-name encoding, then asks the
 * shell reveal service and reports its answer later.
 */
#include "platform/qt/lists/SongTextController.h"

#include <sys/stat.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>

#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/lists/Lists.h"
#include "platform/qt/lists/SongTexts.h"
#include "platform/qt/system/ShellReveal.h"

namespace jexo::desktop {
namespace {

const QString kCopyFailed = QStringLiteral("Could not copy to the clipboard.");

QString copiedMessage(bool artistAndTitle) {
    return artistAndTitle ? QStringLiteral("Copied artist and title.")
                          : QStringLiteral("Copied file path.");
}

// The path is copied as its UTF-8 reading, not through QFile::decodeName as the reveal uses.
void copySongText(StatusSink& status, const jexo::core::Song& song, bool artistAndTitle) {
    const bool copied = copyTextToClipboard(artistAndTitle ? songArtistTitleText(song)
                                                           : QString::fromUtf8(song.path));
    status.setStatus(copied ? copiedMessage(artistAndTitle) : kCopyFailed);
}

// The library song selected in view, or null once the status line has said
// what to select.
const jexo::core::Song* selectedLibrarySong(const Lists& lists, const EventSession& session,
                                            StatusSink& status) {
    // Visibility is checked before the id, so an operator on another tab is told to open Library
    // rather than given the shorter message.
    if (!lists.hasVisibleLibrarySelection()) {
        status.setStatus(QStringLiteral("Open Library and select a visible song first."));
        return nullptr;
    }
    // A visible selection whose song the model does not find still yields null, with its own
    // message.
    const jexo::core::Song* song = session.model().findSong(lists.selectedLibrarySongId());
    if (song == nullptr) status.setStatus(QStringLiteral("Select a song first."));
    return song;
}

}  // namespace

// Only the standard clipboard is set, not the selection buffer; the result is true once setText
// has been called, without reading the text back.
bool copyTextToClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return false;
    clipboard->setText(text, QClipboard::Clipboard);
    return true;
}

// Lists is each connection's context object, so the lambdas stop firing once Lists is destroyed.
void SongTextController::attach() {
    const ListsWidgets& ui = lists_.widgets_;
    QObject::connect(ui.copyQueuedSongArtistTitle, &QPushButton::clicked, &lists_,
                     [this] { copyQueuedSongArtistAndTitle(); });
    QObject::connect(ui.copyQueuedSongPath, &QPushButton::clicked, &lists_,
                     [this] { copySelectedQueueSongPath(); });
    QObject::connect(ui.copyLibrarySongArtistTitle, &QPushButton::clicked, &lists_,
                     [this] { copyLibrarySongArtistAndTitle(); });
    QObject::connect(ui.copyLibrarySongPath, &QPushButton::clicked, &lists_,
                     [this] { copySelectedLibrarySongPath(); });
    QObject::connect(ui.revealSong, &QPushButton::clicked, &lists_,
                     [this] { revealSongInExplorer(); });
}

void SongTextController::copyQueuedSongArtistAndTitle() { copyQueuedSong(Copy::ArtistAndTitle); }
void SongTextController::copySelectedQueueSongPath() { copyQueuedSong(Copy::Path); }
void SongTextController::copyLibrarySongArtistAndTitle() { copyLibrarySong(Copy::ArtistAndTitle); }
void SongTextController::copySelectedLibrarySongPath() { copyLibrarySong(Copy::Path); }

// Two checks in order: whether the Queue tab shows a selected row, then whether that selection
// resolves to a queue entry record.
void SongTextController::copyQueuedSong(Copy what) {
    StatusSink& status = *lists_.deps_.status;
    if (!lists_.hasVisibleQueueSelection()) {
        status.setStatus(
            QStringLiteral("Open the Queue tab and select a visible queued song first."));
        return;
    }
    const jexo::core::QueueEntry* entry = lists_.selectedQueueEntry();
    if (entry == nullptr) {
        status.setStatus(QStringLiteral("Select a queued song first."));
        return;
    }
    copySongText(status, entry->song, what == Copy::ArtistAndTitle);
}

void SongTextController::copyLibrarySong(Copy what) {
    StatusSink& status = *lists_.deps_.status;
    const jexo::core::Song* song = selectedLibrarySong(lists_, *lists_.deps_.session, status);
    if (song == nullptr) return;
    copySongText(status, *song, what == Copy::ArtistAndTitle);
}

void SongTextController::revealSongInExplorer() {
    StatusSink& status = *lists_.deps_.status;
    const jexo::core::Song* song = selectedLibrarySong(lists_, *lists_.deps_.session, status);
    if (song == nullptr) return;
    // stat follows symlinks, so a link to an existing file passes, while a missing path, an
    // unreachable mount or a directory all get the offline message.
    struct stat info {};
    if (::stat(song->path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
        status.setStatus(
            QStringLiteral("That media file is offline or no longer exists. Reconnect its "
                           "drive or refresh the library."));
        return;
    }
    // A path whose bytes do not survive the trip through a file URL would
    // show some other file, or none.
    const QString path = QFile::decodeName(QByteArray::fromStdString(song->path));
    if (QFile::encodeName(path).toStdString() != song->path) {
        status.setStatus(
            QStringLiteral("Could not resolve the selected media file in the file manager."));
        return;
    }
    // The answer may come after the lists are gone: the QPointer becomes null when Lists is
    // destroyed, and the callback then leaves the raw sink pointer untouched.
    const QPointer<Lists> alive(&lists_);
    StatusSink* sink = &status;
    lists_.deps_.shellReveal->showItem(path, [alive, sink](bool shown) {
        if (!alive) return;
        sink->setStatus(shown ? QStringLiteral("Opened the song in the file manager.")
                              : QStringLiteral("Could not reveal the song in the file "
                                               "manager."));
    });
}

}  // namespace jexo::desktop
