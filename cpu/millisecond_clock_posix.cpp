// SPDX-License-Identifier: MIT
#include <time.h>

#include "cpu/millisecond_clock.h"

namespace quendel {

std::uint32_t millisecond_clock() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms =
        static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

}  // namespace quendel
