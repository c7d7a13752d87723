// SPDX-License-Identifier: MIT
#include "image/patch_report.h"

namespace quendel {

// Builds a plain raw report: check_patch reads the analysis's size and layout, so `analysis` is
// moved into the report only after that call.
PatchReport raw_patch_report(const std::uint8_t* data, std::shared_ptr<const ImageAnalysis> analysis,
                             std::size_t offset, const Routine& written) {
    PatchReport report;
    report.examined = true;
    report.raw = true;
    report.offset = offset;
    report.checks = check_patch(data, analysis->size, analysis->layout, offset, written);
    report.analysis = std::move(analysis);
    return report;
}

PatchReport repack_report(const std::uint8_t* data, std::shared_ptr<const ImageAnalysis> analysis,
                          const RepackResult& result, const Routine& written) {
    const bool made = result.status == RepackStatus::Repacked;
    PatchReport report;
    // Only a repack that succeeded outside every module gets a raw patch's checks, taken at the
    // hit's offset; a module repack or any failure keeps just the analysis, and the summary is
    // attached below only when the status is Repacked.
    if (made && !result.summary.in_module) {
        report =
            raw_patch_report(data, std::move(analysis), static_cast<std::size_t>(result.summary.hit.offset), written);
    } else {
        report.examined = true;
        report.analysis = std::move(analysis);
    }
    report.repack_mode = true;
    if (made) report.repack = result.summary;
    return report;
}

ImageCheck check_dividers(const std::uint8_t* data, const std::shared_ptr<const ImageAnalysis>& analysis,
                          const ImageScan& scan) {
    ImageCheck check;
    // A patchable scan patches raw bytes: the first replacement when it is a repatch, else the
    // first signature, and every divider row is checked at that one offset.
    if (scan.patchable()) {
        check.where = ImageCheck::Where::Raw;
        check.offset = static_cast<std::size_t>(scan.repatch() ? scan.first_replacement : scan.first_signature);
        for (const DividerSetting& row : kDividerSettings) {
            check.dividers.push_back(
                {&row, raw_patch_report(data, analysis, check.offset, replacement_routine(row)), {}});
        }
        return check;
    }
    const int index = analysis->routine_module();
    // No module holds the routine: `where` stays Nowhere, with no dividers.
    if (index < 0) return check;
    check.module = static_cast<std::size_t>(index);
    if (analysis->contents[check.module].state != UnpackState::Good) {
        check.where = ImageCheck::Where::ModuleNotGood;
        return check;
    }
    check.where = ImageCheck::Where::Module;
    std::vector<Routine> replacements;
    for (const DividerSetting& row : kDividerSettings) replacements.push_back(replacement_routine(row));
    // The replacements follow kDividerSettings' order, so the index repack_each hands back names
    // the row; the module is parsed once for all of them.
    repack_each(data, analysis->size, *analysis, {RepackTarget::Module, check.module, ""}, replacements,
                [&](std::size_t i, RepackResult result) {
                    result.image = {};  // only one image is held at a time
                    PatchReport report = repack_report(data, analysis, result, replacements[i]);
                    check.dividers.push_back({&kDividerSettings[i], std::move(report), std::move(result)});
                });
    return check;
}

}  // namespace quendel
