#pragma once

// What the operator's commands need from outside, handed to the commands
// feature at construction. The pointers must be set and outlive the feature.

#include <QString>
#include <functional>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace jexo::desktop {

class DialogGate;
class EventSession;
class FillerTunes;
class Library;
class Lists;
class Playback;
struct Preferences;
class StatusSink;

struct CommandsDeps {
    EventSession* session = nullptr;
    StatusSink* status = nullptr;
    // The one dialog at a time: the commands' questions.
    DialogGate* dialogs = nullptr;
    // The lists the commands refresh and the selection they act on.
    Lists* lists = nullptr;
    Playback* playback = nullptr;
    Library* library = nullptr;
    FillerTunes* fillerTunes = nullptr;
    // The preferences in force (pro mode lets a song be queued again without asking).
    const Preferences* preferences = nullptr;
    // Appends a step to the session record; may be empty.
    std::function<void(const QString& label)> recordSessionStep;
    // True once the window has closed for good; must be set.
    std::function<bool()> isShutDown;
};

// The controls the commands read and write beyond their own buttons; each
// must be set and outlive the feature.
struct CommandWidgets {
    // The singer name box of Add Singer and Rename.
    QLineEdit* singerName = nullptr;
    QListWidget* rotation = nullptr;
    // Undo and Redo and their captioned twins, enabled and captioned after
    // the history.
    QPushButton* undo = nullptr;
    QPushButton* undoAction = nullptr;
    QPushButton* redo = nullptr;
    QPushButton* redoAction = nullptr;
};

}  // namespace jexo::desktop
