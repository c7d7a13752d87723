// SPDX-License-Identifier: MIT
#include "patch/examine.h"

#include <algorithm>
#include <new>
#include <utility>

#include "image/image_analysis.h"
#include "image/image_checks.h"
#include "image/repack.h"
#include "image/report_text.h"

namespace quendel {

// Keeps references, not copies: the input name, replacement routine and options must outlive this
// object.
InputExamination::InputExamination(FileSystem& files, const std::string& input_name, const Routine& replacement,
                                   const ApplyOptions& options)
    : files_(files), input_name_(input_name), replacement_(replacement), options_(options) {}

std::optional<RunEnd> InputExamination::examine(std::FILE* input, const FileStatus& status, bool input_is_stdin) {
    // Standard input never counts as a plain file here, even when it is one, so a plain patch
    // never reads it ahead.
    const bool regular = status.kind == FileKind::Regular && !input_is_stdin;
    // Recording too_large now also stops after_write and after_not_found from examining the
    // written copy later.
    report_.too_large = regular && status.size > kLargestCheckedImage && !options_.repack;
    if (!options_.repack && !(regular && !report_.too_large)) return std::nullopt;
    std::optional<RunEnd> end;
    // Here the run needs the image: --repack cannot go on without it, so a failed allocation
    // propagates.
    if (options_.repack || !regular) {
        end = examine_whole(input, regular);
    } else {
        try {
            end = examine_whole(input, regular);
        } catch (const std::bad_alloc&) {
            // A plain patch can go on unexamined, so the partial state is dropped and the input
            // rewound for the copy to read from byte 0.
            image_ = {};
            analysis_.reset();
            report_ = {};
            // This flag makes examine_written return at once, so no second allocation is tried.
            report_.out_of_memory = true;
            std::rewind(input);
            return std::nullopt;
        }
    }
    // The archive check runs only once the examination has succeeded.
    if (end) return end;
    return archive();
}

std::optional<RunEnd> InputExamination::examine_whole(std::FILE* input, bool regular) {
    image_.clear();
    // A file's size is known: one allocation and one read straight into
    // it; the loop below takes whatever the file grew by since.
    bool more = true;
    // For a file of N bytes: resize to N and read. If all N came, fgetc peeks one more byte; EOF
    // means done, otherwise the byte is pushed back and the loop reads what the file grew by. A
    // short read ends here, and ferror below tells a read error from a shrunken file.
    if (regular) {
        const std::uint64_t size = files_.status(input).size;
        if (size <= kLargestCheckedImage) {
            image_.resize(static_cast<std::size_t>(size));
            const std::size_t got = std::fread(image_.data(), 1, image_.size(), input);
            // At the end as the size said, unless the file grew since.
            const int next = got == image_.size() ? std::fgetc(input) : EOF;
            image_.resize(got);
            more = next != EOF;
            if (more) std::ungetc(next, input);
        }
    }
    // No block is allocated when the direct read already reached the end.
    std::vector<std::uint8_t> block(more ? kDefaultBlockSize : 0);
    while (more) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), input);
        // A plain patch only gets here for a plain file, and goes on unexamined; --repack refuses
        // instead, naming the limit in MiB (shifted right by 20).
        if (image_.size() + got > kLargestCheckedImage) {
            image_.clear();
            image_.shrink_to_fit();
            if (!options_.repack) {
                report_.too_large = true;
                std::rewind(input);
                return std::nullopt;
            }
            return RunEnd::repack_refused("the image is larger than any BIOS (" +
                                          std::to_string(kLargestCheckedImage >> 20) +
                                          " MiB); --repack makes images in memory only up to that size");
        }
        image_.insert(image_.end(), block.data(), block.data() + got);
        // A short block ends the loop, whether it came from end of file or an error.
        more = got == block.size();
    }
    if (std::ferror(input)) {
        // A read that fails while cancel is raised is reported as an interruption, not a read
        // failure.
        return options_.cancel.raised() ? RunEnd::interrupted() : RunEnd::read_failed(files_.stream_error());
    }
    // Only a plain file can be read again from its start for the copy.
    if (regular) std::rewind(input);
    analysis_ = std::make_shared<const ImageAnalysis>(
        analyse_image(image_.data(), image_.size(), options_.cancel, unpacking()));
    if (analysis_->cancelled || options_.cancel.raised()) return RunEnd::interrupted();
    report_.examined = true;
    report_.analysis = analysis_;
    return std::nullopt;
}

std::variant<RepackedImage, RunEnd> InputExamination::repack() {
    report_.repack_mode = true;
    std::optional<RepackResult> made =
        repack_routine(image_.data(), image_.size(), *analysis_, replacement_, options_.cancel);
    // No routine anywhere in the image, raw or in a module.
    if (!made) return RunEnd::not_found();
    RepackResult& repacked = *made;
    if (repacked.status == RepackStatus::Cancelled) return RunEnd::interrupted();
    if (repacked.status != RepackStatus::Repacked) return RunEnd::repack_refused(repack_refusal(repacked));
    // The repack report replaces the earlier one; with_analysis carries over examined and
    // too_large.
    report_ = with_analysis(repack_report(image_.data(), analysis_, repacked, replacement_));
    return RepackedImage{std::move(repacked.image), repacked.summary.hit};
}

std::optional<RewriteResult> InputExamination::known_search(std::uint64_t size) const {
    // Trusted only if the image was read whole at this same size; a file whose size changed since
    // must be searched again.
    if (!report_.examined || image_.size() != size) return std::nullopt;
    RewriteResult found;
    // Left as the default result when the analysis found no raw routine.
    if (analysis_->raw_found) found = {PatchOutcome::Patched, analysis_->raw_hit, ""};
    return found;
}

std::optional<RunEnd> InputExamination::after_write(const RoutineHit& hit, std::FILE* written) {
    // A stream, unexamined so far, is examined from the temporary file.
    if (!report_.examined && !report_.too_large) examine_written(written, &hit);
    if (!report_.raw && !report_.repack && !report_.repack_mode && report_.examined) {
        // Say the analysis found the routine at 0x1000 but the copy patched 0x2000: the bytes
        // changed between the read and the copy, so the report would describe other bytes.
        if (!analysis_->raw_found || analysis_->raw_hit.offset != hit.offset) return RunEnd::routine_moved();
        report_ = with_analysis(
            raw_patch_report(image_.data(), analysis_, static_cast<std::size_t>(hit.offset), replacement_));
    }
    return archive();
}

void InputExamination::after_not_found(std::FILE* written) {
    if (!report_.examined && !report_.too_large) examine_written(written, nullptr);
}

// The temporary file is examined with the bytes the patch wrote at `hit`
// (if any) put back as they were.
void InputExamination::examine_written(std::FILE* written, const RoutineHit* hit) {
    // fflush first, so read_at, which reads by descriptor, sees every buffered byte.
    if (report_.out_of_memory || written == nullptr || std::fflush(written) != 0) return;
    const std::uint64_t size = files_.status(written).size;
    if (size > kLargestCheckedImage) {
        report_.too_large = true;
        return;
    }
    image_.resize(static_cast<std::size_t>(size));
    if (!files_.read_at(written, 0, image_.data(), image_.size()).ok) {
        image_.clear();
        return;
    }
    // The original routine is put back, so the analysis sees the input rather than the patch; a
    // hit running past the end leaves examined false.
    if (hit != nullptr) {
        const Routine found = found_routine(*hit);
        if (hit->offset + kRoutineSize > image_.size()) return;
        std::copy(found.begin(), found.end(), image_.begin() + static_cast<std::ptrdiff_t>(hit->offset));
    }
    analysis_ = std::make_shared<const ImageAnalysis>(
        analyse_image(image_.data(), image_.size(), options_.cancel, unpacking()));
    // A cancelled analysis leaves the report unexamined.
    report_.examined = !analysis_->cancelled;
    report_.analysis = analysis_;
}

// A file that holds a BIOS image is not one: a patch would break the
// archive's own checks, and the board never sees the bytes as they lie.
std::optional<RunEnd> InputExamination::archive() const {
    if (!report_.examined || analysis_ == nullptr) return std::nullopt;
    const std::string kind = archive_kind(*analysis_, image_.data());
    if (kind.empty()) return std::nullopt;
    return RunEnd::refused(input_name_ + " is " + kind + ", not a BIOS image: unpack it first", "");
}

// The report as it stands, with the examination's facts kept.
PatchReport InputExamination::with_analysis(PatchReport report) const {
    // The examination's facts outlast a report built from scratch.
    report.examined = true;
    report.too_large = report_.too_large;
    return report;
}

// A plain patch of a raw routine reports nothing a module's contents would change.
Unpacking InputExamination::unpacking() const {
    return options_.repack ? Unpacking::Always : Unpacking::UnlessRaw;
}

}  // namespace quendel
