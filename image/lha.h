// SPDX-License-Identifier: MIT
#pragma once
// The LHA (LZH) modules most BIOS images of the Athlon's era keep their code
// in. Each header carries a check of its own (an 8-bit sum, or a CRC-16 for
// level 2) and the CRC-16 of the unpacked data, which the boot block checks
// when it unpacks the module.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/cancel.h"

namespace quendel {

/// The bytes of an image, with the 22 bytes at `patch_at` seen as `patch`
/// holds them when `patch` is set: the image as a patch would leave it.
struct ImageView {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t patch_at = 0;
    const std::uint8_t* patch = nullptr;
    std::size_t patch_size = 0;

    std::uint8_t operator[](std::size_t at) const {
        return patch != nullptr && at - patch_at < patch_size ? patch[at - patch_at] : data[at];
    }
    /// Hands [from, to) to `take` as runs of contiguous bytes, the patch's in their place.
    template <typename Take>
    void each_run(std::size_t from, std::size_t to, const Take& take) const {
        if (from >= to) return;
        const std::size_t patch_end = patch_at + patch_size;
        if (patch == nullptr || to <= patch_at || from >= patch_end) {
            take(data + from, to - from);
            return;
        }
        const std::size_t patch_from = from > patch_at ? from : patch_at;
        const std::size_t patch_to = to < patch_end ? to : patch_end;
        take(data + from, patch_from - from);
        take(patch + (patch_from - patch_at), patch_to - patch_from);
        take(data + patch_to, to - patch_to);
    }
};

/// One module whose header checked out.
struct LhaModule {
    std::size_t offset = 0;       ///< first byte of its header
    std::size_t data_offset = 0;  ///< first packed byte
    std::size_t end = 0;          ///< one past its last packed byte
    std::string method;           ///< "-lh5-"
    std::string name;
    int level = 0;
    std::uint16_t crc = 0;            ///< of the unpacked data, as the header says
    std::uint32_t original_size = 0;  ///< unpacked, as the header says

    /// Stored rather than compressed: its CRC-16 is over the bytes as they lie.
    bool stored() const { return method == "-lh0-"; }
};

/// A place that looks like a header but fails its own check, so is no module.
struct DamagedHeader {
    std::size_t offset = 0;
    /// Where its data would end, when that lies inside the image; else 0.
    std::size_t claimed_end = 0;
};

struct LhaLayout {
    /// False when a header that checks out claims bytes the image does not
    /// have: a cut or foreign layout, so nothing is said about where code lies.
    bool recognised = true;
    bool cancelled = false;  ///< the cancel flag stopped the walk
    std::string problem;     ///< why, when not recognised
    std::vector<LhaModule> modules;
    std::vector<DamagedHeader> damaged;
};

/// CRC-16 as LHA computes it (polynomial 0xA001 reflected, starting at 0).
std::uint16_t lha_crc16(const ImageView& bytes, std::size_t from, std::size_t to, std::uint16_t crc = 0);

/// The module whose header starts at `offset`, when a level 0, 1 or 2 header
/// there checks out and its data lies inside the image. Reads nothing outside it.
bool read_lha_module(const ImageView& image, std::size_t offset, LhaModule& module);

/// `header`, the bytes of `module`'s header as the walk read them (its
/// extended headers too), with the packed size and the unpacked data's CRC-16
/// set anew and its own check made to fit: the sum or CRC-16 the walk reads.
/// False when a level-2 header holds no field for its CRC-16.
bool rewrite_lha_header(std::vector<std::uint8_t>& header, const LhaModule& module, std::size_t packed_size,
                        std::uint16_t crc);

/// Walks the image from its start: each module found is skipped whole, so
/// bytes inside a module's data are never taken for a header. Its work is
/// bounded by the image's size whatever the bytes; `cancel`, when raised,
/// stops it.
LhaLayout find_lha_modules(const ImageView& image, Cancel cancel = {});

}  // namespace quendel
