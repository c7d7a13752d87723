// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace quendel {

/// The system's millisecond counter behind the real processor's clock_ms():
/// 32 bits, free to wrap.
std::uint32_t millisecond_clock();

}  // namespace quendel
