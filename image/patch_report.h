// SPDX-License-Identifier: MIT
#pragma once
// What applying or checking found out about an image and its own checks, as
// data: quendel-patch and the dialog only put it into words (report_text.h).

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "image/image_analysis.h"
#include "image/image_checks.h"
#include "image/repack.h"
#include "patch/routines/search.h"

namespace quendel {

struct PatchReport {
    /// False when the image could not be examined: larger than any BIOS, or
    /// streamed through without being kept.
    bool examined = false;
    bool too_large = false;
    bool out_of_memory = false;  ///< there was no memory to hold and examine it
    std::shared_ptr<const ImageAnalysis> analysis;
    /// The raw bytes were patched (or would be) at `offset`; `checks` tells
    /// what that does to the image's own checks.
    bool raw = false;
    std::size_t offset = 0;
    std::optional<PatchChecks> checks;
    /// Patching where the routine is, and mending the image's sums, was asked for (--repack).
    bool repack_mode = false;
    /// What --repack changed: inside a module, or in the raw bytes (`raw` is then set too).
    std::optional<RepackSummary> repack;
};

/// The report of a raw patch of `written` at `offset` in `size` bytes, by an
/// analysis made on them (which must stay alive while the report does).
PatchReport raw_patch_report(const std::uint8_t* data, std::shared_ptr<const ImageAnalysis> analysis,
                             std::size_t offset, const Routine& written);

/// The report of a --repack run that made `result` on the analysed `data`
/// with `written`: a raw patch's checks where it patched the raw bytes.
PatchReport repack_report(const std::uint8_t* data, std::shared_ptr<const ImageAnalysis> analysis,
                          const RepackResult& result, const Routine& written);

/// What applying one divider does to an image, as --check tells it.
struct DividerCheck {
    const DividerSetting* row = nullptr;
    PatchReport report;
    /// With the routine inside a module: what --repack with this divider
    /// would write (its new image dropped), or why it would not.
    std::optional<RepackResult> repack;
};

/// Where applying would patch an analysed image, and what each divider does there.
struct ImageCheck {
    enum class Where {
        Raw,            ///< the raw bytes at `offset`: a plain patch
        Module,         ///< inside module `module`: --repack only
        ModuleNotGood,  ///< inside module `module`, which does not unpack with its CRC-16 right
        Nowhere,
    };
    Where where = Where::Nowhere;
    std::size_t offset = 0;
    std::size_t module = 0;
    std::vector<DividerCheck> dividers;  ///< in the table's order; empty for Nowhere and ModuleNotGood
};

/// --check's one question of the core: `data` analysed as `analysis`, with
/// the routines a scan found in it. A module is packed once for every divider.
ImageCheck check_dividers(const std::uint8_t* data, const std::shared_ptr<const ImageAnalysis>& analysis,
                          const ImageScan& scan);

}  // namespace quendel
