// SPDX-License-Identifier: MIT
#include "patch/apply.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "files/file_system.h"
#include "files/output_plan.h"
#include "files/pending_output.h"
#include "image/image_analysis.h"
#include "image/image_checks.h"
#include "image/messages.h"
#include "image/repack.h"
#include "image/report_text.h"
#include "patch/copy_beside.h"
#include "patch/routines/routines.h"

namespace quendel {
namespace {

// What was checked, no more: the file may have changed elsewhere too.
constexpr const char* kRoutineChanged = "the routine's 22 bytes in the copy are not those the search found";
constexpr const char* kRoutineMoved = "the routine was elsewhere when the file was read a second time";
constexpr const char* kInputChanged = "it changed while it was being read";

using namespace messages;

// Flushes and closes, catching a failure that only the final flush reveals.
bool close_output(std::FILE* output) {
    bool ok = std::fflush(output) == 0;
    ok = !std::ferror(output) && ok;
    return std::fclose(output) == 0 && ok;
}

// Leaves new bytes unset: the image is read over them at once, and zeroing
// them first was a measurable part of a small image's patch.
template <typename T>
struct Unset : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = Unset<U>;
    };
    Unset() = default;
    template <typename U>
    explicit Unset(const Unset<U>& /*other*/) noexcept {}
    template <typename U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
#if defined(__linux__)
    // The read that follows writes every page at once: asked for in one call
    // (MAP_POPULATE), they cost about a quarter less than a page fault each,
    // which is most of what reading an image costs beyond cat's copy.
    static constexpr std::size_t kPopulateFrom = 64 * 1024;
    T* allocate(std::size_t count) {
        if (count * sizeof(T) < kPopulateFrom) return std::allocator<T>::allocate(count);
        void* pages = ::mmap(nullptr, count * sizeof(T), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (pages == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(pages);
    }
    void deallocate(T* place, std::size_t count) {
        if (count * sizeof(T) < kPopulateFrom) return std::allocator<T>::deallocate(place, count);
        ::munmap(place, count * sizeof(T));
    }
#endif
};
using ImageBytes = std::vector<std::uint8_t, Unset<std::uint8_t>>;

// One run of the command once the names and the divider have passed their checks.
class ApplyRun {
public:
    ApplyRun(const std::string& input_name, const std::string& output_name, const DividerSetting& row,
             const Report& report, const ApplyOptions& options)
        : files_(options.files != nullptr ? *options.files : system_file_system()),
          input_name_(input_name),
          output_name_(output_name),
          replacement_(replacement_routine(row)),
          say_(report),
          options_(options),
          pending_(files_) {
        rewrite_options_.cancel = options.cancel;
        rewrite_options_.written = options.progress != nullptr ? &options.progress->done : &unwatched_;
    }

    ApplyResult run() {
        std::string reason;
        std::FILE* input = open_image(files_, input_name_, options_, reason);
        if (input == nullptr) return refuse(with_name(kCantOpen, input_name_), reason);
        const bool input_is_stdin = input == files_.standard_input().file;
        struct Closer {
            std::FILE* file;
            bool owned;
            ~Closer() {
                if (owned) std::fclose(file);
            }
        } closer{input, !input_is_stdin};

        const FileStatus input_status = files_.status(input);
        input_ = input;
        input_status_ = input_status;
        if (options_.progress != nullptr && input_status.kind == FileKind::Regular) {
            options_.progress->total = input_status.size;
        }
        const Opened stdout_stream = options_.standard_streams ? files_.standard_output() : Opened{};
        std::FILE* standard_output = stdout_stream.file;
        if (output_name_ == "-" && options_.standard_streams && standard_output == nullptr) {
            return refuse(with_name(kCantOpen, output_name_), stdout_stream.reason);
        }
        const FileStatus stdout_status = standard_output != nullptr ? files_.status(standard_output) : FileStatus{};
        const FileStatus output_status =
            options_.standard_streams && output_name_ == "-" ? stdout_status : files_.status(output_name_);
        // Another spelling of the input (a link, "./", other case) must never be
        // written: that would destroy the image before it is read.
        const bool output_is_stdout = options_.standard_streams && output_name_ == "-";
        if (output_status.same_file(input_status) ||
            (!input_is_stdin && !output_is_stdout && output_status.kind == FileKind::Regular &&
             output_status.device == input_status.device && files_.may_be_one_file(input_name_, output_name_))) {
            return refuse(kSameFile, "");
        }
        if (output_status.kind == FileKind::Directory) {
            return refuse(with_name(kCantOpen, output_name_), "it is a folder");
        }
        const bool to_stdout =
            options_.standard_streams && (output_name_ == "-" || output_status.same_file(stdout_status));
        const bool direct = to_stdout || output_status.kind == FileKind::Other;

        // The output is opened before the input is searched, so a bad output
        // name is reported first whatever the image holds.
        std::FILE* output = nullptr;
        ApplyResult refused;
        if (direct) {
            const Opened opened = to_stdout ? stdout_stream : files_.open_write(output_name_);
            output = opened.file;
            if (output == nullptr) return refuse(with_name(kCantOpen, output_name_), opened.reason);
        } else if (!open_pending(refused)) {
            return refused;
        }

        // The image is examined before the output name receives anything, so
        // the report is known, and a run that fails on it leaves nothing.
        const bool regular = input_status.kind == FileKind::Regular && !input_is_stdin;
        report_.too_large = regular && input_status.size > kLargestCheckedImage && !options_.repack;
        if (options_.repack || (regular && !report_.too_large)) {
            ApplyResult failure;
            if (!examine(input, regular, failure) || archive(failure)) {
                if (!to_stdout && direct) std::fclose(output);
                return failure;
            }
        }
        if (options_.repack) {
            std::vector<std::uint8_t> image;
            RoutineHit hit;
            ApplyResult failure;
            if (!repack(image, hit, failure)) {
                if (!to_stdout && direct) std::fclose(output);
                return failure;
            }
            return write_image(image, output, to_stdout, direct, hit);
        }

        const OutputPlan plan = choose_output_plan({input_status.kind, input_status.size, input_is_stdin, direct});
        switch (plan) {
            case OutputPlan::CopyAndPatch:
                return copy_and_patch(input, input_status.size);
            case OutputPlan::LocateThenStream:
                return locate_then_stream(input, output, to_stdout);
            case OutputPlan::StreamDirectly:
                return stream_directly(input, output, to_stdout, nullptr);
            case OutputPlan::StreamToTemporary:
                break;
        }
        return stream_to_temp(input);
    }

    ApplyResult out_of_memory() { return write_failed(std::strerror(ENOMEM)); }

private:
    // Reads the input whole (up to the largest image examined) and analyses it.
    // False with `failure` set when the read fails, the run is interrupted, or,
    // for --repack, the image is too large to be made in memory. A plain patch
    // needs no memory for the image: without it, the image goes unexamined.
    bool examine(std::FILE* input, bool regular, ApplyResult& failure) {
        if (options_.repack || !regular) return examine_whole(input, regular, failure);
        try {
            return examine_whole(input, regular, failure);
        } catch (const std::bad_alloc&) {
            image_ = {};
            analysis_.reset();
            report_ = {};
            report_.out_of_memory = true;
            std::rewind(input);
            return true;
        }
    }

    bool examine_whole(std::FILE* input, bool regular, ApplyResult& failure) {
        image_.clear();
        // A file's size is known: one allocation and one read straight into
        // it; the loop below takes whatever the file grew by since.
        bool more = true;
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
        std::vector<std::uint8_t> block(more ? kDefaultBlockSize : 0);
        while (more) {
            const std::size_t got = std::fread(block.data(), 1, block.size(), input);
            if (image_.size() + got > kLargestCheckedImage) {
                image_.clear();
                image_.shrink_to_fit();
                if (!options_.repack) {
                    report_.too_large = true;
                    std::rewind(input);
                    return true;
                }
                failure = error(ApplyStatus::RepackRefused,
                                "the image is larger than any BIOS (" + std::to_string(kLargestCheckedImage >> 20) +
                                    " MiB); --repack makes images in memory only up to that size",
                                "");
                return false;
            }
            image_.insert(image_.end(), block.data(), block.data() + got);
            more = got == block.size();
        }
        if (std::ferror(input)) {
            failure = options_.cancel.raised() ? failed(PatchOutcome::Interrupted) : read_failed(files_.stream_error());
            return false;
        }
        if (regular) std::rewind(input);
        analysis_ = std::make_shared<const ImageAnalysis>(
            analyse_image(image_.data(), image_.size(), options_.cancel, unpacking()));
        if (analysis_->cancelled || options_.cancel.raised()) {
            failure = failed(PatchOutcome::Interrupted);
            return false;
        }
        report_.examined = true;
        report_.analysis = analysis_;
        return true;
    }

    // --repack: the routine where it is, the image made in memory and checked
    // before it is written. False with `failure` set when it cannot be.
    bool repack(std::vector<std::uint8_t>& image, RoutineHit& hit, ApplyResult& failure) {
        report_.repack_mode = true;
        const ImageAnalysis& analysis = *analysis_;
        const RepackChoice choice = choose_repack(analysis);
        if (choice.target == RepackTarget::NotFound) {
            failure = failed(PatchOutcome::SignatureNotFound);
            return false;
        }
        RepackResult repacked =
            repack_image(image_.data(), image_.size(), analysis, choice, replacement_, options_.cancel);
        if (repacked.status == RepackStatus::Cancelled) {
            failure = failed(PatchOutcome::Interrupted);
            return false;
        }
        if (repacked.status != RepackStatus::Repacked) {
            failure = error(ApplyStatus::RepackRefused, repack_refusal(repacked), "");
            return false;
        }
        report_ = with_analysis(repack_report(image_.data(), analysis_, repacked, replacement_));
        image = std::move(repacked.image);
        hit = repacked.summary.hit;
        return true;
    }

    // A file that holds a BIOS image is not one: a patch would break the
    // archive's own checks, and the board never sees the bytes as they lie.
    bool archive(ApplyResult& refused) {
        if (!report_.examined || analysis_ == nullptr) return false;
        const std::string kind = archive_kind(*analysis_, image_.data());
        if (kind.empty()) return false;
        pending_.discard();
        refused = refuse(input_name_ + " is " + kind + ", not a BIOS image: unpack it first", "");
        return true;
    }

    // The report as it stands, with the examination's facts kept.
    PatchReport with_analysis(PatchReport report) const {
        report.examined = true;
        report.too_large = report_.too_large;
        return report;
    }

    // An image made in memory, through the temporary file or straight to a
    // device or standard output.
    ApplyResult write_image(const std::vector<std::uint8_t>& image, std::FILE* output, bool to_stdout, bool direct,
                            const RoutineHit& hit) {
        std::FILE* file = direct ? output : pending_.file();
        const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
        *rewrite_options_.written = image.size();
        if (direct) {
            const bool complete = to_stdout ? std::fflush(output) == 0 && !std::ferror(output) : close_output(output);
            if (!written || !complete) return write_failed(files_.stream_error());
            if (options_.cancel.raised()) return failed(PatchOutcome::Interrupted);
            return patched(hit);
        }
        if (!written) return write_failed(files_.stream_error());
        return commit(hit);
    }

    // A plain patch at `hit`: what it does to the image's checks, from the
    // bytes examined before anything was written. Those must be the bytes the
    // copy patched.
    bool note_raw_patch(const RoutineHit& hit) {
        if (!report_.examined && !report_.too_large) examine_pending(&hit);
        if (report_.raw || report_.repack || report_.repack_mode || !report_.examined) return true;
        if (!analysis_->raw_found || analysis_->raw_hit.offset != hit.offset) return false;
        report_ = with_analysis(
            raw_patch_report(image_.data(), analysis_, static_cast<std::size_t>(hit.offset), replacement_));
        return true;
    }

    // A stream copied into the temporary file is examined there, with the
    // bytes the patch wrote at `hit` (if any) put back as they were.
    void examine_pending(const RoutineHit* hit) {
        if (report_.out_of_memory || pending_.file() == nullptr || std::fflush(pending_.file()) != 0) return;
        const std::uint64_t size = files_.status(pending_.file()).size;
        if (size > kLargestCheckedImage) {
            report_.too_large = true;
            return;
        }
        image_.resize(static_cast<std::size_t>(size));
        if (!files_.read_at(pending_.file(), 0, image_.data(), image_.size()).ok) {
            image_.clear();
            return;
        }
        if (hit != nullptr) {
            const Routine found = found_routine(*hit);
            if (hit->offset + kRoutineSize > image_.size()) return;
            std::copy(found.begin(), found.end(), image_.begin() + static_cast<std::ptrdiff_t>(hit->offset));
        }
        analysis_ = std::make_shared<const ImageAnalysis>(
            analyse_image(image_.data(), image_.size(), options_.cancel, unpacking()));
        report_.examined = !analysis_->cancelled;
        report_.analysis = analysis_;
    }

    // A plain patch of a raw routine reports nothing a module's contents would change.
    Unpacking unpacking() const { return options_.repack ? Unpacking::Always : Unpacking::UnlessRaw; }

    ApplyResult refuse(const std::string& text, const std::string& reason) {
        say_(text, MessageKind::Warning);
        return {ApplyStatus::Refused, {}, reason, {}};
    }

    ApplyResult error(ApplyStatus status, const std::string& text, const std::string& reason) {
        pending_.discard();
        say_(text, MessageKind::Error);
        return {status, {}, reason, report_};
    }

    ApplyResult read_failed(const std::string& reason) {
        return error(ApplyStatus::ReadFailed, with_name(kCantRead, input_name_), reason);
    }
    ApplyResult write_failed(const std::string& reason) {
        return error(ApplyStatus::WriteFailed, with_name(kCantWrite, output_name_), reason);
    }

    // What a copy that did not patch means for the user; nothing is left behind.
    ApplyResult failed(PatchOutcome outcome, const std::string& reason = "") {
        switch (outcome) {
            case PatchOutcome::ReadError:
                return read_failed(reason);
            case PatchOutcome::WriteError:
                return write_failed(reason);
            case PatchOutcome::Interrupted:
                pending_.discard();
                return {ApplyStatus::Interrupted, {}, "", {}};
            case PatchOutcome::SignatureNotFound:
            case PatchOutcome::Patched:
                break;
        }
        // Where no raw routine is, a module may hold it: the caller says which.
        if (!report_.examined && !report_.too_large) examine_pending(nullptr);
        return error(ApplyStatus::SignatureNotFound, kNotFound, "");
    }

    // The temporary file beside the output's final name (through any links).
    bool open_pending(ApplyResult& refused) {
        Done done = files_.final_target(output_name_, target_);
        if (done) done = files_.may_replace(target_);
        TempFile temp;
        if (done) done = files_.create_temp(target_, temp);
        if (!done) {
            refused = refuse(with_name(kCantOpen, output_name_), done.reason);
            return false;
        }
        pending_.open(temp);
        return true;
    }

    // The kernel copies the file while the routine is searched for, on the
    // second processor; only the routine's 22 bytes pass through here. The copy
    // is dropped when there is no routine.
    ApplyResult copy_and_patch(std::FILE* input, std::uint64_t size) {
        // Below the threshold a thread costs more than it saves; without room
        // the copy could fill the output's file system, for what may not be an image.
        const bool beside = size >= options_.copy_beside_min_size && files_.room_for(input, target_);
        // An image examined whole was searched when it was read.
        const bool in_memory = report_.examined && image_.size() == size;
        const auto search = [&] {
            if (!in_memory) return locate_routine(input, rewrite_options_);
            RewriteResult found;
            if (analysis_->raw_found) found = {PatchOutcome::Patched, analysis_->raw_hit, ""};
            return found;
        };
        const SearchedCopy searched = search_and_copy(files_, input_name_, input, pending_.file(), size, beside,
                                                      options_.cancel, search, *rewrite_options_.written);
        const RewriteResult& found = searched.found;
        if (found.outcome != PatchOutcome::Patched) return failed(found.outcome, found.reason);
        if (options_.cancel.raised()) return failed(PatchOutcome::Interrupted);
        switch (searched.copy.outcome) {
            case CopyOutcome::Copied:
                break;
            case CopyOutcome::ReadFailed:
                return read_failed(searched.copy.reason);
            case CopyOutcome::WriteFailed:
                return write_failed(searched.copy.reason);
            case CopyOutcome::Interrupted:
                return failed(PatchOutcome::Interrupted);
        }
        const RoutineHit& hit = found.hit;
        std::array<std::uint8_t, kRoutineSize> copied{};
        const Done read = files_.read_at(pending_.file(), hit.offset, copied.data(), copied.size());
        if (!read) return write_failed(read.reason);
        if (copied != found_routine(hit)) return read_failed(kRoutineChanged);
        const Done written = files_.write_at(pending_.file(), hit.offset, replacement_.data(), kRoutineSize);
        if (!written) return write_failed(written.reason);
        return commit(hit);
    }

    ApplyResult stream_to_temp(std::FILE* input) {
        use_block_buffer(pending_.file());
        const RewriteResult rewritten = noted(rewrite_image(input, pending_.file(), replacement_, rewrite_options_));
        if (rewritten.outcome != PatchOutcome::Patched) return failed(rewritten.outcome, rewritten.reason);
        return commit(rewritten.hit);
    }

    ApplyResult commit(const RoutineHit& hit) {
        if (!note_raw_patch(hit)) return read_failed(kRoutineMoved);
        ApplyResult refused;
        if (archive(refused)) return refused;
        // The copy must be of one version of the input: a file written while it
        // was read would give an image that never existed.
        if (input_status_.kind == FileKind::Regular && !files_.status(input_).unchanged_since(input_status_)) {
            return read_failed(kInputChanged);
        }
        const Done closed = pending_.close(target_);
        if (!closed) return write_failed(closed.reason);
        // A signal that came after the last block still means "stop": nothing is replaced.
        if (options_.cancel.raised()) return failed(PatchOutcome::Interrupted);
        const Done replaced = files_.replace(pending_.temp(), target_);
        if (!replaced) return write_failed(replaced.reason);
        pending_.committed();
        return patched(hit);
    }

    // A file can be searched before anything is written, so an image without
    // the routine sends nothing to the device.
    ApplyResult locate_then_stream(std::FILE* input, std::FILE* output, bool to_stdout) {
        const RewriteResult found = noted(locate_routine(input, rewrite_options_));
        if (found.outcome != PatchOutcome::Patched) {
            if (!to_stdout) std::fclose(output);
            return failed(found.outcome, found.reason);
        }
        std::rewind(input);
        return stream_directly(input, output, to_stdout, &found.hit);
    }

    // Devices, FIFOs and standard output take the image as it is made and are never removed.
    ApplyResult stream_directly(std::FILE* input, std::FILE* output, bool to_stdout, const RoutineHit* expected) {
        if (!to_stdout) use_block_buffer(output);
        const RewriteResult rewritten = noted(rewrite_image(input, output, replacement_, rewrite_options_));
        const bool complete = to_stdout ? std::fflush(output) == 0 && !std::ferror(output) : close_output(output);
        if (rewritten.outcome == PatchOutcome::Interrupted || rewritten.outcome == PatchOutcome::ReadError) {
            return failed(rewritten.outcome, rewritten.reason);
        }
        if (rewritten.outcome == PatchOutcome::WriteError) return write_failed(rewritten.reason);
        if (!complete) return write_failed(files_.stream_error());
        if (rewritten.outcome != PatchOutcome::Patched) return failed(rewritten.outcome);
        if (expected != nullptr && rewritten.hit.offset != expected->offset) return read_failed(kRoutineMoved);
        return patched(rewritten.hit);
    }

    // A pass of the rewriter over the streams, with the reason of a failed
    // read or write in the system's words.
    RewriteResult noted(RewriteResult result) {
        if (result.outcome == PatchOutcome::ReadError || result.outcome == PatchOutcome::WriteError) {
            result.reason = files_.stream_error();
        }
        return result;
    }

    ApplyResult patched(const RoutineHit& hit) {
        // Streamed to a device or standard output: the image was examined before.
        if (!note_raw_patch(hit)) return read_failed(kRoutineMoved);
        say_(kPatched, MessageKind::Information);
        return {ApplyStatus::Patched, hit, "", report_};
    }

    // Whole-block writes, although the rewriter holds back a routine's length
    // of bytes at block ends. (glibc ignores the size without a buffer.)
    void use_block_buffer(std::FILE* output) {
        buffer_.resize(kDefaultBlockSize);
        std::setvbuf(output, buffer_.data(), _IOFBF, buffer_.size());
    }

    FileSystem& files_;
    const std::string& input_name_;
    const std::string& output_name_;
    const Routine replacement_;
    const Report& say_;
    const ApplyOptions& options_;
    ImageBytes image_;  // the input, when examined
    std::shared_ptr<const ImageAnalysis> analysis_;
    PatchReport report_;
    RewriteOptions rewrite_options_;
    std::atomic<std::uint64_t> unwatched_{0};  // progress nobody asked for
    std::string target_;
    std::FILE* input_ = nullptr;
    FileStatus input_status_;   // when the run began
    std::vector<char> buffer_;  // declared before pending_: it outlives the file using it
    PendingOutput pending_;
};

}  // namespace

std::FILE* open_image(FileSystem& files, const std::string& name, const ApplyOptions& options, std::string& reason) {
    if (options.standard_streams && name == "-") {
        const Opened input = files.standard_input();
        reason = input.reason;
        return input.file;
    }
    const Opened opened = files.open_read(name, !options.any_input_kind);
    std::FILE* file = opened.file;
    if (file == nullptr) {
        reason = opened.reason;
        return nullptr;
    }
    // A folder opens for reading on Linux, but gives no bytes.
    if (files.status(file).kind == FileKind::Directory) {
        std::fclose(file);
        reason = "it is a folder";
        return nullptr;
    }
    return file;
}

namespace {

bool names_given(const std::string& input_name, const std::string& output_name, const Report& report) {
    if (input_name.empty()) {
        report(kNoInputName, MessageKind::Warning);
        return false;
    }
    if (output_name.empty()) {
        report(kNoOutputName, MessageKind::Warning);
        return false;
    }
    return true;
}

bool names_differ(const std::string& input_name, const std::string& output_name, const ApplyOptions& options,
                  const Report& report) {
    // As a filter, "-" names two different streams.
    const bool filter = options.standard_streams && input_name == "-";
    if (input_name == output_name && !filter) {
        report(kSameFile, MessageKind::Warning);
        return false;
    }
    return true;
}

}  // namespace

ApplyResult apply_divider(const std::string& input_name, const std::string& output_name, const DividerSetting& row,
                          const Report& report, const ApplyOptions& options) {
    if (!names_given(input_name, output_name, report) || !names_differ(input_name, output_name, options, report)) {
        return {ApplyStatus::Refused, {}, "", {}};
    }
    ApplyRun run(input_name, output_name, row, report, options);
    try {
        return run.run();
    } catch (const std::bad_alloc&) {
        // Unwound to here, the run has removed what it wrote.
        return run.out_of_memory();
    }
}

ApplyResult apply_patch(const std::string& input_name, const std::string& output_name, int selected_index,
                        const LabelReader& read_label, const Report& report, const ApplyOptions& options) {
    const ApplyResult refused{ApplyStatus::Refused, {}, "", {}};
    if (!names_given(input_name, output_name, report)) return refused;
    if (selected_index == -1) {
        report(kNoDivider, MessageKind::Warning);
        return refused;
    }
    // Before the label is read, as the dialog always did.
    if (!names_differ(input_name, output_name, options, report)) return refused;
    const std::string label = read_label(selected_index);
    const DividerSetting* row = find_divider_setting(label.c_str());
    if (row == nullptr) return {ApplyStatus::UnknownLabel, {}, "", {}};
    return apply_divider(input_name, output_name, *row, report, options);
}

}  // namespace quendel
