// SPDX-License-Identifier: MIT
#include "patch/patch_report.h"

namespace quendel {

// The analysis pointer is moved into the report only after check_patch has read its size and
// layout. Moving it earlier would leave `analysis` empty when those fields are read.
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

}  // namespace quendel
