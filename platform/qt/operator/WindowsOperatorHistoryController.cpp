#include "platform/qt/operator/WindowsOperatorHistoryController.h"

#include <chrono>

#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/store/recovery/RecoverySave.h"

namespace JexoWindows {

bool WindowsOperatorHistoryController::saveRecoveryAfterAction() {
    MainWindow& window = *window_;
    if (window.editsLocked) {
        window.recordTimingPoint(QStringLiteral("Recovery.Action"), 0,
                                 QStringLiteral("save blocked"));
        return false;
    }
    const auto& current = window.eventModel.current();
    const std::uint32_t currentId = current ? current->id : 0;
    if (currentId != window.rememberedEntryId) {
        window.rememberedEntryId = currentId;
        window.rememberedPositionMs = 0;
    }
    window.pruneSingerStates();

    const auto start = std::chrono::steady_clock::now();
    const bool saved = static_cast<bool>(saveEventRecovery(window.eventModel, window.mediaFolder,
                                         window.rememberedPositionMs, &window.singerStates));
    window.recordTimingPoint(QStringLiteral("Recovery.Action"),
                             static_cast<std::uint64_t>(elapsedMilliseconds(start)),
                             saved ? QStringLiteral("save ok") : QStringLiteral("save failed"));
    window.recoveryUnsaved = !saved;
    if (!saved) {
        window.setStatus(QStringLiteral(
            "Recovery has not been saved yet. Jexo will retry after the next change; keep the app "
            "open and check available disk space."));
    }
    return saved;
}

}  // namespace JexoWindows
