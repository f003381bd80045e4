#pragma once

// Ending the running event and starting a fresh one in the same library,
// after the old one's recovery files have been archived. UI thread only.

#include <QObject>

#include "platform/qt/commands/CommandsDeps.h"
#include "platform/qt/system/Coroutines.h"

namespace jexo::desktop {

class NewEvent : public QObject {
    Q_OBJECT

  public:
    // `deps` must outlive the command.
    explicit NewEvent(const CommandsDeps& deps) : deps_(deps) {}

    // Refused while a media folder change runs. An event with content is
    // ended only after the operator agrees, its newest state is saved
    // (unless edits are locked) and its recovery files are archived; any
    // failure of those clears nothing. Then playback, the event and the
    // filler tunes start afresh with the two starter singers, the new event
    // is saved and the history is cleared.
    FireAndForget onStartNewEventClicked();

  private:
    const CommandsDeps& deps_;
};

}  // namespace jexo::desktop
