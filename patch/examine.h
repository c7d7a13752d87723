// SPDX-License-Identifier: MIT
#pragma once
// Applying's first half: the input read and analysed before the output name
// receives anything, where and what to patch decided, and the report made.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "files/file_system.h"
#include "image/patch_report.h"
#include "patch/apply.h"
#include "patch/image_bytes.h"
#include "patch/rewriter.h"
#include "patch/run_end.h"

namespace quendel {

/// The image --repack makes in memory, with where the routine was rewritten.
struct RepackedImage {
    std::vector<std::uint8_t> image;
    RoutineHit hit;
};

class InputExamination {
public:
    InputExamination(FileSystem& files, const std::string& input_name, const Routine& replacement,
                     const ApplyOptions& options);
    InputExamination(const InputExamination&) = delete;
    InputExamination& operator=(const InputExamination&) = delete;

    /// Reads `input` whole and analyses it when the run needs it: always for
    /// --repack, else a plain file no larger than any BIOS. A plain patch needs
    /// no memory for the image: without it, the image goes unexamined. An end
    /// when the read fails, the run is interrupted, the image is too large for
    /// --repack, or it is an archive, not an image.
    std::optional<RunEnd> examine(std::FILE* input, const FileStatus& status, bool input_is_stdin);

    /// --repack: the routine where it is, the image made in memory and checked.
    std::variant<RepackedImage, RunEnd> repack();

    /// The search's answer when the image of `size` bytes was read whole: it
    /// was searched then.
    std::optional<RewriteResult> known_search(std::uint64_t size) const;

    /// After the image with the routine rewritten at `hit` was written
    /// (`written` is the temporary file, nullptr when it went straight to its
    /// device): what the patch does to the image's checks, from the bytes read
    /// before. An end when those were not the bytes the copy patched, or when a
    /// stream examined only now is an archive.
    std::optional<RunEnd> after_write(const RoutineHit& hit, std::FILE* written);

    /// Where no raw routine is, a module may hold it: a stream copied into
    /// `written` is examined there, so the report can say which.
    void after_not_found(std::FILE* written);

    const PatchReport& report() const { return report_; }

private:
    std::optional<RunEnd> examine_whole(std::FILE* input, bool regular);
    void examine_written(std::FILE* written, const RoutineHit* hit);
    std::optional<RunEnd> archive() const;
    PatchReport with_analysis(PatchReport report) const;
    Unpacking unpacking() const;

    FileSystem& files_;
    const std::string& input_name_;
    const Routine& replacement_;
    const ApplyOptions& options_;
    ImageBytes image_;  // the input, when examined
    std::shared_ptr<const ImageAnalysis> analysis_;
    PatchReport report_;
};

}  // namespace quendel
