#pragma once

// File and folder pickers over a window, opened without a nested event loop.
// The command that asks awaits the choice as a coroutine; everything else
// keeps running meanwhile, so the command must check the event again after
// the wait.

#include <QString>
#include <QStringList>
#include <coroutine>
#include <functional>
#include <optional>
#include <utility>

#include "platform/qt/system/Coroutines.h"

class QWidget;

namespace jexo::desktop {

class FilePicker {
  public:
    virtual ~FilePicker() = default;
    // Opens a folder picker over `owner` and returns at once; `finished` runs
    // exactly once on the UI thread with the chosen folder's path, or nothing
    // when the operator cancelled, possibly before pickFolder returns. Throws
    // when the picker cannot be created or shown, and then never calls
    // `finished`.
    virtual void pickFolder(QWidget* owner,
                            std::function<void(std::optional<QString>)> finished) = 0;
    // Opens a picker of existing files over `owner` that offers the files
    // whose names end in `fileType` (".mp3"), several at once, and returns at
    // once; `finished` runs as for pickFolder with the chosen files' paths in
    // the picker's order, or nothing when the operator cancelled.
    virtual void pickFiles(QWidget* owner, const QString& fileType,
                           std::function<void(std::optional<QStringList>)> finished) = 0;
    // Opens a picker of one existing file over `owner` that offers the files whose names end in
    // one of `fileTypes`, and returns at once; `finished` runs as for pickFolder with the chosen
    // file's path.
    virtual void pickFile(QWidget* owner, const QStringList& fileTypes,
                          std::function<void(std::optional<QString>)> finished) = 0;
};

// The production picker: a window-modal QFileDialog for existing folders,
// deleted once it has closed.
class QtFilePicker : public FilePicker {
  public:
    void pickFolder(QWidget* owner, std::function<void(std::optional<QString>)> finished) override;
    void pickFiles(QWidget* owner, const QString& fileType,
                   std::function<void(std::optional<QStringList>)> finished) override;
    void pickFile(QWidget* owner, const QStringList& fileTypes,
                  std::function<void(std::optional<QString>)> finished) override;
};

// Awaiting it shows the folder picker and continues, on the UI thread, with
// the chosen path (nothing when cancelled). A failure to open is rethrown at
// the await.
using FolderPickAwaiter = AnswerAwaiter<std::optional<QString>>;

inline FolderPickAwaiter pickFolder(FilePicker& picker, QWidget* owner) {
    return FolderPickAwaiter(
        [&picker, owner](std::function<void(std::optional<QString>)> finished) {
            picker.pickFolder(owner, std::move(finished));
        });
}

// Awaiting it shows the file picker and continues, on the UI thread, with the
// chosen paths (nothing when cancelled). A failure to open is rethrown at the
// await.
using FilesPickAwaiter = AnswerAwaiter<std::optional<QStringList>>;

inline FilesPickAwaiter pickFiles(FilePicker& picker, QWidget* owner, QString fileType) {
    return FilesPickAwaiter([&picker, owner, fileType = std::move(fileType)](
                                std::function<void(std::optional<QStringList>)> finished) {
        picker.pickFiles(owner, fileType, std::move(finished));
    });
}

// Awaiting it shows the one-file picker and continues, on the UI thread, with the chosen path
// (nothing when cancelled). A failure to open is rethrown at the await.
inline FolderPickAwaiter pickFile(FilePicker& picker, QWidget* owner, QStringList fileTypes) {
    return FolderPickAwaiter([&picker, owner, fileTypes = std::move(fileTypes)](
                                 std::function<void(std::optional<QString>)> finished) {
        picker.pickFile(owner, fileTypes, std::move(finished));
    });
}

}  // namespace jexo::desktop
