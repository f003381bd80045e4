#pragma once

// Where a command's outcome goes: the operator window's status line. A
// command ends with exactly one message; the event layer and every feature
// are handed a StatusSink rather than the window. UI thread only.

#include <QString>

namespace jexo::desktop {

class StatusSink {
  public:
    virtual ~StatusSink() = default;

    // Shows `text` as the newest message, with the note that recovery is
    // not saved appended while that holds.
    virtual void setStatus(const QString& text) = 0;
    // The message shown now, note included.
    virtual QString status() const = 0;
};

}  // namespace jexo::desktop
