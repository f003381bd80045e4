#include "platform/qt/operator/RecoveryReadAhead.h"

#include <system_error>

namespace jexo::desktop {

void RecoveryReadAhead::start() noexcept {
    try {
        read_ = std::async(std::launch::async, [] { return loadEventRecovery({}); });
    } catch (const std::system_error&) {
        // No thread to spare: take() reads the file.
    }
}

RecoveredEvent RecoveryReadAhead::take() {
    if (!read_.valid()) return loadEventRecovery({});
    return read_.get();
}

}  // namespace jexo::desktop
