// SPDX-License-Identifier: MIT
#pragma once
// What quendel-patch prints of an image and its own checks: in full for
// --check, the changes and warnings after applying.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "image/patch_report.h"
#include "patch/rewriter.h"

namespace quendel {

/// --check's lines after the routine lines, for the image read whole into
/// `image` and its `analysis` (nullptr when it was too large to keep).
void print_image_checks(std::ostream& out, const std::string& name, const std::vector<std::uint8_t>& image,
                        const ImageScan& scan, const std::shared_ptr<const ImageAnalysis>& analysis);

/// After a patch: what changed beyond the routine and one warning per check
/// it broke or cannot vouch for.
void print_apply_report(std::ostream& out, const PatchReport& report);

/// The analysis of `image`, or nullptr when it was too large to keep.
std::shared_ptr<const ImageAnalysis> analyse_kept(const std::vector<std::uint8_t>& image, const ImageScan& scan);

}  // namespace quendel
