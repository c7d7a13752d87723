// SPDX-License-Identifier: MIT
#pragma once
// Applying's second half: the output opened (a temporary file beside its
// final name, or the device or standard output itself), the image written
// into it, checked, and renamed into place.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "files/pending_output.h"
#include "patch/apply.h"
#include "patch/rewriter.h"
#include "patch/run_end.h"

namespace quendel {

/// The input as the run opened it.
struct OpenedInput {
    std::FILE* file = nullptr;
    FileStatus status;  ///< when the run began
    bool is_stdin = false;
};

class OutputWriter {
public:
    OutputWriter(FileSystem& files, const std::string& output_name, const Routine& replacement,
                 const ApplyOptions& options);
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    /// Opens the output, refusing a name that is the input by another
    /// spelling, or a folder. Done before the input is searched, so a bad
    /// output name is reported first whatever the image holds.
    std::optional<RunEnd> open(const std::string& input_name, const OpenedInput& input);

    /// Standard output, a device or a FIFO: written as the image is made, never replaced.
    bool direct() const { return direct_; }
    /// The temporary file, while it is open; nullptr when the output is direct.
    std::FILE* pending_file() const { return pending_.file(); }
    /// Closes a device or FIFO opened here, for a run that ends before writing it.
    void close_unwritten();
    /// Removes the temporary file, if any.
    void discard() { pending_.discard(); }

    // Each of these ends Patched once the whole image is written with the
    // routine rewritten: into the temporary file, which put_in_place then
    // renames, or through to a direct output.

    /// A file into a file. `known` is the search's answer when the image was read whole.
    RunEnd copy_and_patch(const std::string& input_name, std::FILE* input, std::uint64_t size,
                          const std::optional<RewriteResult>& known);
    /// A stream into the temporary file.
    RunEnd stream_to_temp(std::FILE* input);
    /// A file to a direct output: searched first, so an image without the
    /// routine sends nothing to the device.
    RunEnd locate_then_stream(std::FILE* input);
    /// A stream to a direct output; `expected` is where a search found the routine before.
    RunEnd stream_directly(std::FILE* input, const RoutineHit* expected);
    /// An image made in memory.
    RunEnd write_image(const std::vector<std::uint8_t>& image, const RoutineHit& hit);

    /// The temporary file, holding the image patched at `hit`, renamed over the output's final name.
    RunEnd put_in_place(const RoutineHit& hit, const OpenedInput& input);

private:
    RewriteResult noted(RewriteResult result);
    void use_block_buffer(std::FILE* output);
    bool complete_direct();

    FileSystem& files_;
    const std::string& output_name_;
    const Routine& replacement_;
    const ApplyOptions& options_;
    RewriteOptions rewrite_options_;
    std::atomic<std::uint64_t> unwatched_{0};  // progress nobody asked for
    std::FILE* output_ = nullptr;              // a direct output
    bool to_stdout_ = false;
    bool direct_ = false;
    std::string target_;
    std::vector<char> buffer_;  // declared before pending_: it outlives the file using it
    PendingOutput pending_;
};

}  // namespace quendel
