#pragma once

// The library search's published snapshot as the remote queue's search reads
// it.

#include <memory>
#include <utility>
#include <vector>

#include "platform/qt/library/LibrarySearch.h"
#include "platform/qt/remote/RemoteSearch.h"

namespace jexo::desktop {

// Shares `snapshot`; `cache` must belong to it or be null. No snapshot: no
// library.
inline RemoteSearchLibrary remoteSearchLibrary(
    const LibrarySnapshot& snapshot,
    std::shared_ptr<const jexo::core::CommonFilenameWordCache> cache = nullptr) {
    if (!snapshot) return {};
    return {std::shared_ptr<const std::vector<jexo::core::Song>>(snapshot, &snapshot->songs()),
            [snapshot]() -> const jexo::core::SongSearchText& { return snapshot->fileNameText(); },
            std::move(cache)};
}

}  // namespace jexo::desktop
