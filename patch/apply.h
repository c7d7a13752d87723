// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "base/cancel.h"
#include "image/patch_report.h"
#include "patch/rewriter.h"
#include "patch/routines/routines.h"

namespace quendel {

class FileSystem;

enum class MessageKind { Warning, Error, Information };

/// How an apply command ended, for callers that act on it beyond the message.
enum class ApplyStatus {
    Patched,
    SignatureNotFound,
    Refused,        ///< a Warning: a name or the divider choice was not usable
    UnknownLabel,   ///< the selected entry is not a table label: nothing was said or done
    ReadFailed,     ///< an Error: the input could not be read to its end
    WriteFailed,    ///< an Error: the output could not be written completely
    Interrupted,    ///< the cancel flag stopped the copy; nothing was left at the output name
    RepackRefused,  ///< an Error: the module holding the routine could not be packed again safely
};

struct ApplyResult {
    ApplyStatus status = ApplyStatus::Refused;
    RoutineHit hit;      ///< where the routine was rewritten and what it held, when Patched
    std::string reason;  ///< the system's words for a failed open, read or write
    /// What was found about the image and its own checks, made before the
    /// output name received anything. When the routine was not in the raw
    /// bytes, its analysis tells which module holds it, if any.
    PatchReport report;
};

/// Returns the list text of the selected divider entry.
using LabelReader = std::function<std::string(int index)>;
/// Shows one message and returns when the user has dismissed it.
using Report = std::function<void(const std::string& text, MessageKind kind)>;

/// How far a run has got, for a caller that watches from another thread.
struct ApplyProgress {
    std::atomic<std::uint64_t> done{0};   ///< bytes of the image copied
    std::atomic<std::uint64_t> total{0};  ///< the image's size, when known before the end
};

struct ApplyOptions {
    /// Checked while copying; nonzero stops the command and removes what it wrote.
    Cancel cancel = {};
    /// "-" is standard input as the input name and standard output as the output name.
    bool standard_streams = false;
    /// Reads FIFOs, devices and other streams as the input too; without it
    /// (the dialog) only a plain file is read, so nothing can wait forever.
    bool any_input_kind = false;
    /// Where files are opened and replaced; nullptr for the system's own.
    FileSystem* files = nullptr;
    /// Images from this size on are copied on a second thread while they are
    /// searched; below it a thread costs more than it saves.
    std::uint64_t copy_beside_min_size = 16 * 1024 * 1024;
    /// Patch the routine where it is: in the raw bytes (then the image checksum
    /// is mended too), or else inside the first LHA module that holds it,
    /// unpacked and packed again. The image is then made in memory.
    bool repack = false;
    /// Where the run tells how far it got; nullptr for nobody.
    ApplyProgress* progress = nullptr;
};

/// An image opened for reading as `options` allow: "-" is standard input with
/// `standard_streams`. nullptr when the name cannot be opened, is a folder, or
/// is not a plain file where only those are read; `reason` then says why.
std::FILE* open_image(FileSystem& files, const std::string& name, const ApplyOptions& options, std::string& reason);

/// Checks the names, rewrites `input_name` into `output_name` with the divider
/// of `row` and reports the outcome through `report`. The input is never
/// written, truncated or removed, and the output name only ever receives a
/// complete image.
ApplyResult apply_divider(const std::string& input_name, const std::string& output_name, const DividerSetting& row,
                          const Report& report, const ApplyOptions& options = {});

/// The dialog's command: the divider is the combo box's entry `selected_index`,
/// read through `read_label` once the names have passed; then as apply_divider.
ApplyResult apply_patch(const std::string& input_name, const std::string& output_name, int selected_index,
                        const LabelReader& read_label, const Report& report, const ApplyOptions& options = {});

}  // namespace quendel
