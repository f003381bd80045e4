#include "platform/qt/commands/RotationController.h"

#include <utility>

#include "core/event/EventModel.h"
#include "platform/qt/event/CommandGuard.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/RecoverySaver.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/lists/Lists.h"
#include "platform/qt/playback/Playback.h"

namespace jexo::desktop {
namespace {

using jexo::core::SingerState;

}  // namespace

bool RotationController::setSingerState(std::uint32_t singerId, SingerState state,
                                        const QString& label) {
    EventSession& history = *deps_.session;
    if (!history.canEditEvent()) return false;
    const jexo::core::Singer* singer = history.model().findSinger(singerId);
    if (singer == nullptr) {
        deps_.status->setStatus(QStringLiteral("That singer is no longer in the rotation."));
        return false;
    }
    if (singer->state == state) {
        deps_.status->setStatus(QStringLiteral("Singer state is already current."));
        return true;
    }
    UndoBoundary boundary = history.beginUndoBoundary(label);
    if (!boundary) return false;
    if (!history.model().setSingerState(singerId, state)) {
        deps_.status->setStatus(QStringLiteral("Could not change the singer's state."));
        return false;
    }
    const bool recorded = history.commitUndoBoundary(std::move(boundary));
    deps_.lists->refreshRotationList(singerId);
    deps_.lists->refreshQueueList();
    deps_.lists->refreshUpNextPanel();
    history.recovery().saveAfterAction();
    if (recorded) deps_.status->setStatus(QStringLiteral("Singer state updated."));
    return true;
}

void RotationController::setSelectedSingerState(SingerState state, const QString& label) {
    runGuarded(*deps_.status, QStringLiteral("Could not change the singer's state."),
               [this, state, &label] {
                   const std::uint32_t singerId = deps_.lists->selectedSingerId();
                   if (singerId == 0) {
                       deps_.status->setStatus(QStringLiteral("Select a singer first."));
                       return;
                   }
                   setSingerState(singerId, state, label);
               });
}

void RotationController::markSingerReady() {
    setSelectedSingerState(SingerState::Ready, QStringLiteral("mark singer ready"));
}
void RotationController::markSingerAway() {
    setSelectedSingerState(SingerState::Away, QStringLiteral("mark singer away"));
}
void RotationController::skipSingerTurn() {
    setSelectedSingerState(SingerState::Skipped, QStringLiteral("skip singer turn"));
}
void RotationController::returnSingerToRotation() {
    setSelectedSingerState(SingerState::Ready, QStringLiteral("return singer to rotation"));
}

void RotationController::goToPreviousPerformance() {
    runGuarded(*deps_.status, QStringLiteral("Could not go back to the previous performance."),
               [this] { deps_.playback->goToPreviousPerformance(); });
}

void RotationController::advanceToNextSinger() {
    runGuarded(*deps_.status, QStringLiteral("Could not advance to the next singer."),
               [this] { deps_.playback->completeAndAdvance(); });
}

}  // namespace jexo::desktop
