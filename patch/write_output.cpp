// SPDX-License-Identifier: MIT
#include "patch/write_output.h"

#include <array>

#include "image/messages.h"
#include "patch/copy_beside.h"

namespace quendel {
namespace {

using namespace messages;

// What was checked, no more: the file may have changed elsewhere too.
constexpr const char* kRoutineChanged = "the routine's 22 bytes in the copy are not those the search found";
constexpr const char* kInputChanged = "it changed while it was being read";

// Flushes and closes, catching a failure that only the final flush reveals.
bool close_output(std::FILE* output) {
    bool ok = std::fflush(output) == 0;
    ok = !std::ferror(output) && ok;
    return std::fclose(output) == 0 && ok;
}

// What a pass of the rewriter that did not patch means for the run.
RunEnd not_patched(const RewriteResult& result) {
    switch (result.outcome) {
        case PatchOutcome::ReadError:
            return RunEnd::read_failed(result.reason);
        case PatchOutcome::WriteError:
            return RunEnd::write_failed(result.reason);
        case PatchOutcome::Interrupted:
            return RunEnd::interrupted();
        case PatchOutcome::SignatureNotFound:
        case PatchOutcome::Patched:
            break;
    }
    return RunEnd::not_found();
}

}  // namespace

OutputWriter::OutputWriter(FileSystem& files, const std::string& output_name, const Routine& replacement,
                           const ApplyOptions& options)
    : files_(files), output_name_(output_name), replacement_(replacement), options_(options), pending_(files) {
    rewrite_options_.cancel = options.cancel;
    rewrite_options_.written = options.progress != nullptr ? &options.progress->done : &unwatched_;
}

std::optional<RunEnd> OutputWriter::open(const std::string& input_name, const OpenedInput& input) {
    const Opened stdout_stream = options_.standard_streams ? files_.standard_output() : Opened{};
    std::FILE* standard_output = stdout_stream.file;
    if (output_name_ == "-" && options_.standard_streams && standard_output == nullptr) {
        return RunEnd::refused(with_name(kCantOpen, output_name_), stdout_stream.reason);
    }
    const FileStatus stdout_status = standard_output != nullptr ? files_.status(standard_output) : FileStatus{};
    const FileStatus output_status =
        options_.standard_streams && output_name_ == "-" ? stdout_status : files_.status(output_name_);
    // Another spelling of the input (a link, "./", other case) must never be
    // written: that would destroy the image before it is read.
    const bool output_is_stdout = options_.standard_streams && output_name_ == "-";
    if (output_status.same_file(input.status) ||
        (!input.is_stdin && !output_is_stdout && output_status.kind == FileKind::Regular &&
         output_status.device == input.status.device && files_.may_be_one_file(input_name, output_name_))) {
        return RunEnd::refused(kSameFile, "");
    }
    if (output_status.kind == FileKind::Directory) {
        return RunEnd::refused(with_name(kCantOpen, output_name_), "it is a folder");
    }
    to_stdout_ = options_.standard_streams && (output_name_ == "-" || output_status.same_file(stdout_status));
    direct_ = to_stdout_ || output_status.kind == FileKind::Other;

    if (direct_) {
        const Opened opened = to_stdout_ ? stdout_stream : files_.open_write(output_name_);
        output_ = opened.file;
        if (output_ == nullptr) return RunEnd::refused(with_name(kCantOpen, output_name_), opened.reason);
        return std::nullopt;
    }
    // The temporary file beside the output's final name (through any links).
    Done done = files_.final_target(output_name_, target_);
    if (done) done = files_.may_replace(target_);
    TempFile temp;
    if (done) done = files_.create_temp(target_, temp);
    if (!done) return RunEnd::refused(with_name(kCantOpen, output_name_), done.reason);
    pending_.open(temp);
    return std::nullopt;
}

void OutputWriter::close_unwritten() {
    if (!to_stdout_ && direct_) std::fclose(output_);
}

// The kernel copies the file while the routine is searched for, on the
// second processor; only the routine's 22 bytes pass through here. The copy
// is dropped when there is no routine.
RunEnd OutputWriter::copy_and_patch(const std::string& input_name, std::FILE* input, std::uint64_t size,
                                    const std::optional<RewriteResult>& known) {
    // Below the threshold a thread costs more than it saves; without room
    // the copy could fill the output's file system, for what may not be an image.
    const bool beside = size >= options_.copy_beside_min_size && files_.room_for(input, target_);
    const auto search = [&] { return known ? *known : locate_routine(input, rewrite_options_); };
    const SearchedCopy searched = search_and_copy(files_, input_name, input, pending_.file(), size, beside,
                                                  options_.cancel, search, *rewrite_options_.written);
    const RewriteResult& found = searched.found;
    if (found.outcome != PatchOutcome::Patched) return not_patched(found);
    if (options_.cancel.raised()) return RunEnd::interrupted();
    switch (searched.copy.outcome) {
        case CopyOutcome::Copied:
            break;
        case CopyOutcome::ReadFailed:
            return RunEnd::read_failed(searched.copy.reason);
        case CopyOutcome::WriteFailed:
            return RunEnd::write_failed(searched.copy.reason);
        case CopyOutcome::Interrupted:
            return RunEnd::interrupted();
    }
    const RoutineHit& hit = found.hit;
    std::array<std::uint8_t, kRoutineSize> copied{};
    const Done read = files_.read_at(pending_.file(), hit.offset, copied.data(), copied.size());
    if (!read) return RunEnd::write_failed(read.reason);
    if (copied != found_routine(hit)) return RunEnd::read_failed(kRoutineChanged);
    const Done written = files_.write_at(pending_.file(), hit.offset, replacement_.data(), kRoutineSize);
    if (!written) return RunEnd::write_failed(written.reason);
    return RunEnd::patched(hit);
}

RunEnd OutputWriter::stream_to_temp(std::FILE* input) {
    use_block_buffer(pending_.file());
    const RewriteResult rewritten = noted(rewrite_image(input, pending_.file(), replacement_, rewrite_options_));
    if (rewritten.outcome != PatchOutcome::Patched) return not_patched(rewritten);
    return RunEnd::patched(rewritten.hit);
}

RunEnd OutputWriter::locate_then_stream(std::FILE* input) {
    const RewriteResult found = noted(locate_routine(input, rewrite_options_));
    if (found.outcome != PatchOutcome::Patched) {
        close_unwritten();
        return not_patched(found);
    }
    std::rewind(input);
    return stream_directly(input, &found.hit);
}

// Devices, FIFOs and standard output take the image as it is made and are never removed.
RunEnd OutputWriter::stream_directly(std::FILE* input, const RoutineHit* expected) {
    if (!to_stdout_) use_block_buffer(output_);
    const RewriteResult rewritten = noted(rewrite_image(input, output_, replacement_, rewrite_options_));
    const bool complete = complete_direct();
    if (rewritten.outcome == PatchOutcome::Interrupted || rewritten.outcome == PatchOutcome::ReadError) {
        return not_patched(rewritten);
    }
    if (rewritten.outcome == PatchOutcome::WriteError) return RunEnd::write_failed(rewritten.reason);
    if (!complete) return RunEnd::write_failed(files_.stream_error());
    if (rewritten.outcome != PatchOutcome::Patched) return RunEnd::not_found();
    if (expected != nullptr && rewritten.hit.offset != expected->offset) return RunEnd::routine_moved();
    return RunEnd::patched(rewritten.hit);
}

RunEnd OutputWriter::write_image(const std::vector<std::uint8_t>& image, const RoutineHit& hit) {
    std::FILE* file = direct_ ? output_ : pending_.file();
    const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    *rewrite_options_.written = image.size();
    if (direct_) {
        const bool complete = complete_direct();
        if (!written || !complete) return RunEnd::write_failed(files_.stream_error());
        if (options_.cancel.raised()) return RunEnd::interrupted();
        return RunEnd::patched(hit);
    }
    if (!written) return RunEnd::write_failed(files_.stream_error());
    return RunEnd::patched(hit);
}

RunEnd OutputWriter::put_in_place(const RoutineHit& hit, const OpenedInput& input) {
    // The copy must be of one version of the input: a file written while it
    // was read would give an image that never existed.
    if (input.status.kind == FileKind::Regular && !files_.status(input.file).unchanged_since(input.status)) {
        return RunEnd::read_failed(kInputChanged);
    }
    const Done closed = pending_.close(target_);
    if (!closed) return RunEnd::write_failed(closed.reason);
    // A signal that came after the last block still means "stop": nothing is replaced.
    if (options_.cancel.raised()) return RunEnd::interrupted();
    const Done replaced = files_.replace(pending_.temp(), target_);
    if (!replaced) return RunEnd::write_failed(replaced.reason);
    pending_.committed();
    return RunEnd::patched(hit);
}

// A pass of the rewriter over the streams, with the reason of a failed
// read or write in the system's words.
RewriteResult OutputWriter::noted(RewriteResult result) {
    if (result.outcome == PatchOutcome::ReadError || result.outcome == PatchOutcome::WriteError) {
        result.reason = files_.stream_error();
    }
    return result;
}

// The whole image has gone to a direct output: flushed, and closed unless it is standard output.
bool OutputWriter::complete_direct() {
    return to_stdout_ ? std::fflush(output_) == 0 && !std::ferror(output_) : close_output(output_);
}

// Whole-block writes, although the rewriter holds back a routine's length
// of bytes at block ends. (glibc ignores the size without a buffer.)
void OutputWriter::use_block_buffer(std::FILE* output) {
    buffer_.resize(kDefaultBlockSize);
    std::setvbuf(output, buffer_.data(), _IOFBF, buffer_.size());
}

}  // namespace quendel
