// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/cancel.h"
#include "patch/patch_data.h"

namespace quendel {

enum class PatchOutcome {
    Patched,            ///< the first routine was replaced (or, already ours, given the divider)
    SignatureNotFound,  ///< the whole input was copied unchanged
    ReadError,          ///< the input failed before its end: the output is short
    WriteError,         ///< the output refused bytes: it is incomplete
    Interrupted,        ///< the cancel flag was raised: the output is incomplete
};

/// Bytes read per step. Memory stays at one block whatever the image size.
constexpr std::size_t kDefaultBlockSize = 128 * 1024;

struct RewriteOptions {
    std::size_t block_size = kDefaultBlockSize;
    /// Checked between blocks; nonzero stops the copy.
    Cancel cancel = {};
    /// Bytes written so far, for another thread to watch; nullptr for nobody.
    std::atomic<std::uint64_t>* written = nullptr;
};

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

struct RewriteResult {
    PatchOutcome outcome = PatchOutcome::SignatureNotFound;
    RoutineHit hit;      ///< when outcome is Patched
    std::string reason;  ///< after a ReadError or WriteError, in the system's words, where the caller knows them
};

/// Copies `input` to `output`, writing `replacement` over the first routine:
/// the BIOS's search routine, or our replacement when an earlier patch put it
/// ahead of every search routine (then only its index bytes change).
/// Neither opens nor closes the streams, and leaves flushing to whoever closes
/// `output`. After a ReadError or WriteError, errno holds the stream's reason.
RewriteResult rewrite_image(std::FILE* input, std::FILE* output, const Routine& replacement,
                            const RewriteOptions& options = {});

/// Reads `input` only as far as the first routine that rewrite_image would
/// rewrite. The outcome is Patched when one was found (nothing is written),
/// SignatureNotFound at the end of the input, or ReadError or Interrupted.
RewriteResult locate_routine(std::FILE* input, const RewriteOptions& options = {});

/// Where `needle` first occurs in `data`, or nullptr: a search that skips
/// ahead on mismatches.
const std::uint8_t* find_bytes(const std::uint8_t* data, std::size_t size, const std::uint8_t* needle,
                               std::size_t length);

/// The first routine rewrite_image would rewrite in `size` bytes held in memory.
bool find_routine(const std::uint8_t* data, std::size_t size, RoutineHit& hit);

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
