// SPDX-License-Identifier: MIT
#include <windows.h>

#include <timeapi.h>

#include "cpu/millisecond_clock.h"

namespace quendel {

// The multimedia timer counts milliseconds since Windows started and wraps
// after 49.7 days, which the probe's signed differences absorb. Its
// resolution is left as the system has it.
std::uint32_t millisecond_clock() {
    return timeGetTime();
}

}  // namespace quendel
