#pragma once

// The singer states (ready, away, skipped) as undoable steps, and the
// buttons of the rotation: the state buttons, and Previous and Next, which
// the playback feature carries out. The states themselves and the choice of
// the next singer belong to the event (core/event/NextEligibleSinger.h). UI
// thread only.

#include <QString>
#include <cstdint>

#include "core/base/Records.h"

namespace jexo::desktop {

class MainWindow;

class RotationController {
  public:
    explicit RotationController(MainWindow* window) : window_(window) {}

    // Once, after the window's content exists: the state, Previous and Next
    // buttons.
    void attach();

    // Sets the singer's state as one undoable step labelled `label`. True
    // when the state now holds, also when it already did (nothing is
    // recorded then); false when refused or the boundary could not open.
    bool setSingerState(std::uint32_t singerId, jexo::core::SingerState state,
                        const QString& label);
    void markSingerReady();
    void markSingerAway();
    void skipSingerTurn();
    void returnSingerToRotation();

  private:
    void setSelectedSingerState(jexo::core::SingerState state, const QString& label);

    MainWindow* window_;
};

}  // namespace jexo::desktop
