// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define QUENDEL_BYTE_SUM_SSE2 1
#endif

namespace quendel {

/// The 8-bit sum of `size` bytes, added to `sum`: what level 0 and 1 LHA
/// headers, Award's module trailers and the image's own checksums keep.
inline std::uint8_t byte_sum(const std::uint8_t* data, std::size_t size, std::uint8_t sum = 0) {
    unsigned total = sum;
    std::size_t i = 0;
#if defined(QUENDEL_BYTE_SUM_SSE2)
    // A plain patch sums its image about three times: byte by byte, that was
    // most of the time a 256 KiB image's patch spent in its own code. PSADBW
    // adds 16 bytes at once into two 64-bit lanes; only their low byte counts.
    const __m128i zero = _mm_setzero_si128();
    __m128i lanes = zero;
    for (; size - i >= 16; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        lanes = _mm_add_epi64(lanes, _mm_sad_epu8(bytes, zero));
    }
    total += static_cast<unsigned>(_mm_cvtsi128_si32(lanes)) +
             static_cast<unsigned>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(lanes, lanes)));
#endif
    for (; i < size; ++i) total += data[i];
    return static_cast<std::uint8_t>(total);
}

}  // namespace quendel
