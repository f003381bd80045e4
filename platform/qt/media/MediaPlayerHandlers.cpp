/*
 * Keeps one list of token-tagged handler entries of three kinds behind a mutex. Adding hands out
 * increasing tokens, and removing erases by token. Raising copies the entries of one kind under
 * the lock, then calls them with the lock released.
 */
#include "platform/qt/media/MediaPlayerHandlers.h"

#include <algorithm>
#include <utility>

namespace jexo::desktop {

MediaPlayer::Token MediaPlayerHandlers::addOpened(MediaPlayer::Handler handler) {
    return add({0, Kind::Opened, std::move(handler), {}});
}

MediaPlayer::Token MediaPlayerHandlers::addEnded(MediaPlayer::Handler handler) {
    return add({0, Kind::Ended, std::move(handler), {}});
}

MediaPlayer::Token MediaPlayerHandlers::addFailed(MediaPlayer::FailedHandler handler) {
    return add({0, Kind::Failed, {}, std::move(handler)});
}

MediaPlayer::Token MediaPlayerHandlers::add(Entry entry) {
    const std::lock_guard lock(mutex_);
    // Tokens start at 1 and only grow, so 0 is never handed out and a removed token is not reused.
    entry.token = nextToken_++;
    entries_.push_back(std::move(entry));
    return entries_.back().token;
}

void MediaPlayerHandlers::remove(MediaPlayer::Token token) {
    const std::lock_guard lock(mutex_);
    std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

std::vector<MediaPlayerHandlers::Entry> MediaPlayerHandlers::entriesOf(Kind kind) const {
    const std::lock_guard lock(mutex_);
    // Because the entries are copied, a handler removed during a raise may still be called once in
    // that raise.
    std::vector<Entry> found;
    std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(found),
                 [kind](const Entry& e) { return e.kind == kind; });
    return found;
}

void MediaPlayerHandlers::raiseOpened() const {
    for (const Entry& e : entriesOf(Kind::Opened)) e.handler();
}

void MediaPlayerHandlers::raiseEnded() const {
    for (const Entry& e : entriesOf(Kind::Ended)) e.handler();
}

void MediaPlayerHandlers::raiseFailed(const std::string& message) const {
    for (const Entry& e : entriesOf(Kind::Failed)) e.failedHandler(message);
}

}  // namespace jexo::desktop
