#pragma once

// Text and size helpers shared by the operator window's panels and the
// diagnostics report.

#include <QString>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/base/Records.h"

namespace jexo::desktop {

// "512 bytes" below 1024; above that the size in KiB, MiB or GiB with exactly
// one decimal ("1.5 KiB", "1024.0 KiB" for 1048575), never in the locale's form.
QString formatByteSize(std::uint64_t bytes);

// The summed size of every distinct media and lyrics file of the library: each
// path is counted once however many songs name it; a path that is not a
// regular file, or whose size cannot be read, adds nothing. Saturates at the
// largest u64.
std::uint64_t totalLibraryFileBytes(std::span<const jexo::core::Song> songs);

// Each byte becomes the UTF-16 unit of the same value (Latin-1).
QString widenBytes(std::string_view bytes);

}  // namespace jexo::desktop
