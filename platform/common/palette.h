#pragma once

#include <cstdint>
#include <optional>

#include "platform/resources.h"

/// The colour of one pixel of an icon image as 0xAARRGGBB, or nothing where
/// the image is transparent.
std::optional<std::uint32_t> AfxIconPixel(const IconImage& image, int x, int y);
