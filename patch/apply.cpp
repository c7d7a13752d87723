// SPDX-License-Identifier: MIT
#include "patch/apply.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <variant>

#include "files/file_system.h"
#include "files/output_plan.h"
#include "image/messages.h"
#include "patch/examine.h"
#include "patch/routines/routines.h"
#include "patch/write_output.h"

namespace quendel {
namespace {

using namespace messages;

// One run of the command once the names and the divider have passed their
// checks: the input examined, then the output written, each step ending the
// run with a RunEnd that conclude() alone puts into words.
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
          examination_(files_, input_name, replacement_, options),
          writer_(files_, output_name, replacement_, options) {}
    ~ApplyRun() { close_input(); }
    ApplyRun(const ApplyRun&) = delete;
    ApplyRun& operator=(const ApplyRun&) = delete;

    ApplyResult run() {
        const RunEnd end = steps();
        // Where no raw routine is, a module may hold it: the caller says which.
        if (end.kind == RunEnd::Kind::NotFound) examination_.after_not_found(writer_.pending_file());
        ApplyResult result = conclude(end);
        close_input();
        return result;
    }

    ApplyResult out_of_memory() {
        close_input();
        return conclude(RunEnd::write_failed(std::strerror(ENOMEM)));
    }

private:
    RunEnd steps() {
        std::string reason;
        std::FILE* file = open_image(files_, input_name_, options_, reason);
        if (file == nullptr) return RunEnd::refused(with_name(kCantOpen, input_name_), reason);
        input_.file = file;
        input_.is_stdin = file == files_.standard_input().file;
        input_.status = files_.status(file);
        if (options_.progress != nullptr && input_.status.kind == FileKind::Regular) {
            options_.progress->total = input_.status.size;
        }
        if (std::optional<RunEnd> end = writer_.open(input_name_, input_)) return *end;

        // The image is examined before the output name receives anything, so
        // the report is known, and a run that fails on it leaves nothing.
        if (std::optional<RunEnd> end = examination_.examine(input_.file, input_.status, input_.is_stdin)) {
            writer_.close_unwritten();
            return *end;
        }
        if (options_.repack) {
            const std::variant<RepackedImage, RunEnd> made = examination_.repack();
            if (const RunEnd* end = std::get_if<RunEnd>(&made)) {
                writer_.close_unwritten();
                return *end;
            }
            const RepackedImage& repacked = std::get<RepackedImage>(made);
            return finish(writer_.write_image(repacked.image, repacked.hit));
        }
        const OutputPlan plan =
            choose_output_plan({input_.status.kind, input_.status.size, input_.is_stdin, writer_.direct()});
        switch (plan) {
            case OutputPlan::CopyAndPatch:
                return finish(writer_.copy_and_patch(input_name_, input_.file, input_.status.size,
                                                     examination_.known_search(input_.status.size)));
            case OutputPlan::LocateThenStream:
                return finish(writer_.locate_then_stream(input_.file));
            case OutputPlan::StreamDirectly:
                return finish(writer_.stream_directly(input_.file, nullptr));
            case OutputPlan::StreamToTemporary:
                break;
        }
        return finish(writer_.stream_to_temp(input_.file));
    }

    // The image is written: what the patch does to its checks is known from
    // the bytes examined before, and a temporary file takes the output's name.
    RunEnd finish(const RunEnd& written) {
        if (!written.is_patched()) return written;
        if (std::optional<RunEnd> end = examination_.after_write(written.hit, writer_.pending_file())) return *end;
        if (writer_.direct()) return written;
        return writer_.put_in_place(written.hit, input_);
    }

    // The one place a run's end becomes the user's message and the result;
    // whatever did not end Patched leaves nothing at the output name.
    ApplyResult conclude(const RunEnd& end) {
        if (!end.is_patched()) writer_.discard();
        switch (end.kind) {
            case RunEnd::Kind::Patched:
                say_(kPatched, MessageKind::Information);
                return {ApplyStatus::Patched, end.hit, "", examination_.report()};
            case RunEnd::Kind::Refused:
                say_(end.text, MessageKind::Warning);
                return {ApplyStatus::Refused, {}, end.reason, {}};
            case RunEnd::Kind::Interrupted:
                return {ApplyStatus::Interrupted, {}, "", {}};
            case RunEnd::Kind::NotFound:
                return error(ApplyStatus::SignatureNotFound, kNotFound, end.reason);
            case RunEnd::Kind::ReadFailed:
                return error(ApplyStatus::ReadFailed, with_name(kCantRead, input_name_), end.reason);
            case RunEnd::Kind::WriteFailed:
                return error(ApplyStatus::WriteFailed, with_name(kCantWrite, output_name_), end.reason);
            case RunEnd::Kind::RepackRefused:
                return error(ApplyStatus::RepackRefused, end.text, end.reason);
        }
        return error(ApplyStatus::WriteFailed, with_name(kCantWrite, output_name_), end.reason);
    }

    ApplyResult error(ApplyStatus status, const std::string& text, const std::string& reason) {
        say_(text, MessageKind::Error);
        return {status, {}, reason, examination_.report()};
    }

    void close_input() {
        if (input_.file != nullptr && !input_.is_stdin) std::fclose(input_.file);
        input_.file = nullptr;
    }

    FileSystem& files_;
    const std::string& input_name_;
    const std::string& output_name_;
    const Routine replacement_;
    const Report& say_;
    const ApplyOptions& options_;
    OpenedInput input_;
    InputExamination examination_;
    OutputWriter writer_;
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
