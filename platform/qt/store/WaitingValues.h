#pragma once

// Values handed to the file writer and not yet written, by key, each with the
// file it goes to and the number of the hand-over that brought it. A write
// takes every value waiting for its file when it starts and lets go, once
// written, of those handed over by then, never of a newer one. Readers take
// the waiting values as stored. Safe from any thread.

#include <QString>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace jexo::desktop {

template <typename Value>
class WaitingValues {
  public:
    // Records every key and value pair of `values` for `file` as one
    // hand-over; a key still waiting takes the newer value.
    template <typename Pairs>
    void hand(const std::string& file, const Pairs& values) {
        std::lock_guard lock(mutex_);
        const std::uint64_t handOver = ++handOvers_;
        for (const auto& [key, value] : values) {
            waiting_.insert_or_assign(key, Entry{value, file, handOver});
        }
    }

    // The number of the newest hand-over: a write starting now stands for
    // every hand-over up to it.
    std::uint64_t newest() const {
        std::lock_guard lock(mutex_);
        return handOvers_;
    }

    // The values waiting for `file`.
    std::map<QString, Value> values(const std::string& file) const {
        std::lock_guard lock(mutex_);
        std::map<QString, Value> values;
        for (const auto& [key, entry] : waiting_) {
            if (entry.file == file) values.emplace(key, entry.value);
        }
        return values;
    }

    // Lets go of the values for `file` handed over up to `upTo`.
    void release(const std::string& file, std::uint64_t upTo) {
        std::lock_guard lock(mutex_);
        std::erase_if(waiting_, [&](const auto& entry) {
            return entry.second.file == file && entry.second.handOver <= upTo;
        });
    }

    bool empty() const {
        std::lock_guard lock(mutex_);
        return waiting_.empty();
    }

  private:
    struct Entry {
        Value value;
        std::string file;
        std::uint64_t handOver = 0;
    };

    mutable std::mutex mutex_;
    std::map<QString, Entry> waiting_;
    std::uint64_t handOvers_ = 0;
};

}  // namespace jexo::desktop
