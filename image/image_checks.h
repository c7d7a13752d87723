// SPDX-License-Identifier: MIT
#pragma once
// What writing a routine over 22 bytes does to the checks an image carries
// itself: the CRC-16 of the LHA module around them, and an 8-bit sum of the
// whole image. Quendel never mends either; it tells the user before they flash.

#include <cstddef>
#include <cstdint>

#include "image/byte_sum.h"
#include "image/lha.h"
#include "patch/routines/routines.h"

namespace quendel {

/// Images past this size are no BIOS of any board; their layout is not examined.
constexpr std::size_t kLargestCheckedImage = 32u << 20;

enum class CheckState {
    Good,     ///< matches what the header says
    Bad,      ///< does not match
    Unknown,  ///< a compressed module: its CRC-16 is over data only unpacking shows
    Broken,   ///< a compressed module whose packed bytes change: it will not unpack as before
};

/// The checks of the module that holds the routine, now or after the patch.
struct ModuleState {
    bool header_good = true;
    CheckState crc = CheckState::Unknown;
    std::uint16_t crc_value = 0;   ///< the data's CRC-16, when the module is stored
    std::uint16_t crc_header = 0;  ///< what its header says it should be
};

struct PatchChecks {
    std::uint8_t sum_before = 0;  ///< of every byte of the image, modulo 256
    std::uint8_t sum_after = 0;
    bool changes = false;                    ///< false when the routine is already these bytes
    const LhaModule* module = nullptr;       ///< the module the 22 bytes touch, if any
    const DamagedHeader* damaged = nullptr;  ///< a damaged header whose claimed data holds them
    ModuleState now;
    ModuleState after;

    bool zero_sum_broken() const { return changes && sum_before == 0 && sum_after != 0; }
    bool module_broken() const;
};

/// The checks around `offset` before and after `replacement` is written there.
/// `offset` + 22 must lie inside the image.
PatchChecks check_patch(const std::uint8_t* data, std::size_t size, const LhaLayout& layout, std::size_t offset,
                        const Routine& replacement);

}  // namespace quendel
