// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "base/cancel.h"
#include "files/file_system.h"
#include "patch/rewriter.h"

namespace quendel {

/// What the search found, and how the copy of the whole file ended.
struct SearchedCopy {
    RewriteResult found;
    /// Interrupted as well when the search found nothing and the copy was dropped.
    CopyResult copy = {CopyOutcome::Interrupted, ""};
};

/// Copies `input` (opened by the name `name`) into `output` through `files`
/// on a second thread while `search` runs on this one, when `beside` and a
/// thread is to spare; otherwise searches first and copies only a file that
/// holds the routine. The copy stops when the search finds nothing or
/// `cancel` is raised. Each comes with its own reason. `copied` follows the copy.
SearchedCopy search_and_copy(FileSystem& files, const std::string& name, std::FILE* input, std::FILE* output,
                             std::uint64_t size, bool beside, Cancel cancel,
                             const std::function<RewriteResult()>& search, std::atomic<std::uint64_t>& copied);

}  // namespace quendel
