// SPDX-License-Identifier: MIT
#pragma once
// Finding the routines: in bytes held in memory, and in a stream read a block
// at a time.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "patch/routines/routines.h"

namespace quendel {

/// Bytes read per step. Memory stays at one block whatever the image size.
constexpr std::size_t kDefaultBlockSize = 128 * 1024;

/// The first routine in an image that a patch would rewrite.
struct RoutineHit {
    std::uint64_t offset = 0;
    /// Our own routine from an earlier patch, rather than the BIOS's search.
    bool repatch = false;
    /// The index bytes found there (only meaningful when `repatch`).
    std::uint8_t first_index = 0;
    std::uint8_t second_index = 0;
};

/// The 22 bytes the input held where `hit` was found.
constexpr Routine found_routine(const RoutineHit& hit) {
    return hit.repatch ? replacement_routine(hit.first_index, hit.second_index) : kSearchSignature;
}

/// Where `needle` first occurs in `data`, or nullptr: a search that skips
/// ahead on mismatches.
const std::uint8_t* find_bytes(const std::uint8_t* data, std::size_t size, const std::uint8_t* needle,
                               std::size_t length);

/// The first routine a patch would rewrite in `size` bytes held in memory:
/// the BIOS's search routine, or our replacement when an earlier patch put it
/// ahead of every search routine.
bool find_routine(const std::uint8_t* data, std::size_t size, RoutineHit& hit);

/// Every routine find_routine would find in `size` bytes, in order, overlapping ones too.
std::vector<RoutineHit> find_all_routines(const std::uint8_t* data, std::size_t size);

/// An input read block by block behind the last 21 bytes of the block before,
/// so that a routine straddling two blocks is seen whole, in one pass.
class RoutineWindow {
public:
    RoutineWindow(std::FILE* input, std::size_t block);

    /// Reads the next block; false at the end of the input or on a read error.
    bool next();
    /// Drops all but the bytes that may begin a routine ending in the next block.
    void carry();
    /// Bytes of the window that carry() will drop.
    std::size_t settled() const;

    std::uint8_t* data() { return bytes_.data(); }
    std::size_t size() const { return size_; }
    /// The input offset of data()[0].
    std::uint64_t base() const { return base_; }
    bool failed() const { return failed_; }

private:
    std::FILE* input_;
    std::size_t block_;
    std::vector<std::uint8_t> bytes_;
    std::size_t held_ = 0;
    std::size_t size_ = 0;
    std::uint64_t base_ = 0;
    bool failed_ = false;
};

/// What a read-only pass over an image found.
struct ImageScan {
    bool read_error = false;
    std::uint64_t size = 0;
    std::uint64_t signature_count = 0;
    std::uint64_t first_signature = 0;  ///< valid when signature_count > 0
    bool has_replacement = false;       ///< our routine, any index bytes
    std::uint64_t first_replacement = 0;
    std::uint8_t first_index = 0;  ///< bytes at the index offsets of that routine
    std::uint8_t second_index = 0;
    /// Whether applying a divider would succeed, and whether it would rewrite our own routine.
    bool patchable() const { return signature_count > 0 || has_replacement; }
    bool repatch() const { return has_replacement && (signature_count == 0 || first_replacement < first_signature); }
};

/// Reads `input` to its end and reports the signature and replacement routines in it.
/// With `keep`, the bytes read are left there while the image is no longer
/// than `keep_limit`; past that `keep` is emptied and stays so.
ImageScan scan_image(std::FILE* input, std::size_t block_size = kDefaultBlockSize,
                     std::vector<std::uint8_t>* keep = nullptr, std::size_t keep_limit = 0);

}  // namespace quendel
