#pragma once

// Sixteen bytes at a time through the compiler's portable vector extension,
// for the byte scans of the song search.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace jexo::core {

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

inline Bytes16 loadBytes16(const char* p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Bytes16 splat(char c) { return Bytes16{} + static_cast<std::uint8_t>(c); }

// Lanes equal to `lower` or to `upper`: a word byte seen through ASCII folding.
inline Bytes16 equalEither(Bytes16 block, Bytes16 lower, Bytes16 upper) {
    return reinterpret_cast<Bytes16>(block == lower) | reinterpret_cast<Bytes16>(block == upper);
}

// One bit per lane of a comparison result (lanes 0xFF or 0), lane 0 lowest.
inline std::uint32_t laneMask(Bytes16 lanes) {
#if defined(__SSE2__)
    return static_cast<std::uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(lanes)));
#else
    std::uint64_t halves[2];
    std::memcpy(halves, &lanes, sizeof halves);
    auto gather = [](std::uint64_t half) {
        return static_cast<std::uint32_t>(
            (((half >> 7) & 0x0101010101010101ull) * 0x0102040810204080ull) >> 56);
    };
    return gather(halves[0]) | (gather(halves[1]) << 8);
#endif
}

}  // namespace jexo::core
