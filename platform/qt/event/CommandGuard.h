#pragma once

// The top of every operator command started from a button or a key: a
// failure that none of the command's own branches foresaw becomes one status
// message instead of crossing Qt's event loop, which would end the process.

#include <QString>
#include <functional>

namespace jexo::desktop {

class StatusSink;

// Runs `command`; when it throws, shows `failure` through `status` (and
// swallows a failure of that too).
void runGuarded(StatusSink& status, const QString& failure, const std::function<void()>& command);

}  // namespace jexo::desktop
