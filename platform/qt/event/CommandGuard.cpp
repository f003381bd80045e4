#include "platform/qt/event/CommandGuard.h"

#include "platform/qt/event/StatusSink.h"

namespace jexo::desktop {

void runGuarded(StatusSink& status, const QString& failure, const std::function<void()>& command) {
    try {
        command();
    } catch (...) {
        try {
            status.setStatus(failure);
        } catch (...) {
            // Nothing more can be reported; the window stays usable.
        }
    }
}

}  // namespace jexo::desktop
