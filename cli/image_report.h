// SPDX-License-Identifier: MIT
#pragma once
// What a patch does to the checks an image carries itself, as quendel-patch
// prints it: in full for --check, as warnings after applying.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "patch/patch_data.h"
#include "patch/rewriter.h"

namespace quendel {

/// --check's lines on the image's sum and on where its routine lies, for
/// the image read whole into `image` (empty when it was too large to keep).
void print_image_checks(std::ostream& out, const std::string& name, const std::vector<std::uint8_t>& image,
                        const ImageScan& scan);

/// After a patch that wrote `written` at `hit`: one warning per check it
/// broke. The image is read again from `input`, or else from `output`, when
/// one of them is a plain file.
void print_patch_warnings(std::ostream& out, const std::string& input, const std::string& output, const RoutineHit& hit,
                          const Routine& written);

}  // namespace quendel
