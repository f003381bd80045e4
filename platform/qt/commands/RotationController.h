#pragma once

// The singer states (ready, away, skipped) as undoable steps, and Previous
// and Next of the rotation, which the playback feature carries out. The
// states themselves and the choice of the next singer belong to the event
// (core/event/NextEligibleSinger.h). A failure none of a command's branches
// foresaw ends as one status message. UI thread only.

#include <QObject>
#include <QString>
#include <cstdint>

#include "core/base/Records.h"
#include "platform/qt/commands/CommandsDeps.h"

namespace jexo::desktop {

class RotationController : public QObject {
    Q_OBJECT

  public:
    // `deps` must outlive the controller.
    explicit RotationController(const CommandsDeps& deps) : deps_(deps) {}

    // Sets the singer's state as one undoable step labelled `label`. True
    // when the state now holds, also when it already did (nothing is
    // recorded then); false when refused or the boundary could not open.
    bool setSingerState(std::uint32_t singerId, jexo::core::SingerState state,
                        const QString& label);
    // The selected singer's state.
    void markSingerReady();
    void markSingerAway();
    void skipSingerTurn();
    void returnSingerToRotation();
    // Previous and Next: see Playback::goToPreviousPerformance and
    // Playback::completeAndAdvance.
    void goToPreviousPerformance();
    void advanceToNextSinger();

  private:
    void setSelectedSingerState(jexo::core::SingerState state, const QString& label);

    const CommandsDeps& deps_;
};

}  // namespace jexo::desktop
