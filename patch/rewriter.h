// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/cancel.h"
#include "patch/routines/search.h"

namespace quendel {

enum class PatchOutcome {
    Patched,            ///< the first routine was replaced (or, already ours, given the divider)
    SignatureNotFound,  ///< the whole input was copied unchanged
    ReadError,          ///< the input failed before its end: the output is short
    WriteError,         ///< the output refused bytes: it is incomplete
    Interrupted,        ///< the cancel flag was raised: the output is incomplete
};

struct RewriteOptions {
    std::size_t block_size = kDefaultBlockSize;
    /// Checked between blocks; nonzero stops the copy.
    Cancel cancel = {};
    /// Bytes written so far, for another thread to watch; nullptr for nobody.
    std::atomic<std::uint64_t>* written = nullptr;
};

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

}  // namespace quendel
