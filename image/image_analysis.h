// SPDX-License-Identifier: MIT
#pragma once
// What an image holds, as far as Quendel can tell: its LHA modules, each
// unpacked and checked against its header's CRC-16, the routine in the raw
// bytes or inside a module's unpacked data, and the image's own checksum.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/cancel.h"
#include "image/image_checksum.h"
#include "image/lha.h"
#include "patch/routines/search.h"

namespace quendel {

enum class UnpackState {
    Good,      ///< unpacked, and its CRC-16 matches the header
    BadCrc,    ///< unpacked, but its CRC-16 does not match the header
    Failed,    ///< the packed data is not a valid stream, or too large
    NotTried,  ///< a method Quendel does not unpack, or past the work budget
};

/// One module of the layout, unpacked.
struct ModuleContents {
    UnpackState state = UnpackState::NotTried;
    std::string problem;    ///< why, when not Good or BadCrc
    std::uint16_t crc = 0;  ///< of the unpacked data
    /// Kept for the first module (in chain order) that holds the routine and
    /// for stored modules only: --repack patches no other, and memory stays
    /// near the unpack budget.
    std::vector<std::uint8_t> data;
    bool has_routine = false;
    RoutineHit hit;                ///< in the unpacked data, when has_routine
    std::vector<RoutineHit> hits;  ///< every routine in the unpacked data, `hit` first
};

/// What follows a module before the next: Award images keep each module as
/// an archive of its own, ended by a 0 byte, and most follow the system
/// BIOS's archive with one more byte, the 8-bit sum of the module's bytes.
struct ModuleTrailer {
    bool terminator = false;  ///< a 0 byte follows the module's data
    bool extra = false;       ///< and one more byte before the next module
    bool sum_byte = false;    ///< which is the module's 8-bit sum (the boot block checks it)
    std::uint8_t value = 0;   ///< that byte, when `extra`
    std::size_t size() const { return (terminator ? 1u : 0u) + (extra ? 1u : 0u); }
};

/// Modules that follow each other, with at most their trailers between them,
/// as a BIOS's unpacker walks them.
struct LhaChain {
    std::size_t first = 0;  ///< index of its first module in the layout
    std::size_t count = 0;
    std::size_t start = 0;  ///< first byte of the first header
    std::size_t end = 0;    ///< one past the last module's trailer
};

struct ImageAnalysis {
    std::size_t size = 0;
    bool raw_found = false;  ///< the routine in the raw bytes
    RoutineHit raw_hit;
    std::vector<RoutineHit> raw_hits;  ///< every routine in the raw bytes, `raw_hit` first
    LhaLayout layout;
    std::vector<ModuleContents> contents;  ///< one per layout.modules
    std::vector<ModuleTrailer> trailers;   ///< one per layout.modules
    std::vector<LhaChain> chains;
    std::vector<ImageSum> sums;  ///< the image's own sums outside its modules, in mending order
    bool decompression = false;  ///< the image holds Award's decompression code, at:
    std::size_t decompression_page = 0;
    bool cancelled = false;

    /// The first module, in chain order, whose unpacked data holds the routine, or -1.
    int routine_module() const;
    /// The chain that holds module `index`.
    const LhaChain& chain_of(std::size_t index) const;
    /// The module whose header, data or trailer takes in any of [from, to), or -1.
    int module_at(std::size_t from, std::size_t to) const;
};

/// Unpacking stops past this many unpacked bytes in all (plus eight times the
/// image, up to as much again): real images unpack to a few times their size,
/// crafted ones to anything.
constexpr std::size_t kUnpackBudget = 64u << 20;
constexpr std::size_t unpack_budget(std::size_t image_size) {
    return kUnpackBudget + (image_size < kUnpackBudget / 8 ? 8 * image_size : kUnpackBudget);
}

/// The 8-bit sum of a module's header and data, as its trailer keeps it.
std::uint8_t module_sum(const std::uint8_t* data, const LhaModule& module);

/// What `size` bytes are when they are plainly no BIOS image but a file
/// that holds one ("a ZIP archive", "a gzip file", "an LHA archive"), or "".
std::string archive_kind(const ImageAnalysis& analysis, const std::uint8_t* data);

/// Whether a flash chip holds `size` bytes: a power of two from 64 KiB to 4 MiB.
bool flash_chip_size(std::uint64_t size);

enum class Unpacking {
    Always,
    UnlessRaw,  ///< a plain patch: where the routine is raw, nothing it reports needs a module unpacked
};

/// Examines `size` bytes; `cancel`, when raised, stops it (then `cancelled`).
ImageAnalysis analyse_image(const std::uint8_t* data, std::size_t size, const Cancel& cancel = {},
                            Unpacking unpacking = Unpacking::Always);

/// The layout, trailers and sums only: no routine searched, no module unpacked.
ImageAnalysis analyse_layout(const std::uint8_t* data, std::size_t size, const Cancel& cancel = {});

}  // namespace quendel
