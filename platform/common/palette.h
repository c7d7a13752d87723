// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

#include "platform/resources.h"

namespace afx_layer {
/// The colour of one pixel of an icon image as 0xAARRGGBB, or nothing where
/// the image is transparent.
std::optional<std::uint32_t> icon_pixel(const IconImage& image, int x, int y);
}  // namespace afx_layer
