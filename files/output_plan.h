// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "files/file_system.h"

namespace quendel {

/// How the apply command writes, chosen by what the input and output are.
enum class OutputPlan {
    /// A file into a file: the kernel copies it while the routine is searched
    /// for, and only the routine's 22 bytes are written here.
    CopyAndPatch,
    /// A file to a device or standard output: searched first, so an image
    /// without the routine sends nothing, then patched on the way through.
    LocateThenStream,
    /// A stream to a device or standard output: patched on the way through.
    StreamDirectly,
    /// A stream into a file: patched on the way into the temporary file.
    StreamToTemporary,
};

/// What the choice depends on.
struct OutputFacts {
    FileKind input_kind = FileKind::Regular;
    std::uint64_t input_size = 0;
    bool input_is_stdin = false;
    /// Standard output, a device or a FIFO: written as the image is made, never replaced.
    bool output_direct = false;
};

OutputPlan choose_output_plan(const OutputFacts& facts);

}  // namespace quendel
