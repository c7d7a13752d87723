// SPDX-License-Identifier: MIT
#include "platform/common/palette.h"

#include <cstring>

std::optional<std::uint32_t> afx_layer::icon_pixel(const IconImage& image, int x, int y) {
    // Coordinates outside the image's size, its rows, or a row's text all read as transparent, as
    // does a character with no palette index.
    if (x < 0 || y < 0 || y >= image.size || y >= static_cast<int>(image.rows.size())) return std::nullopt;
    const char* row = image.rows[static_cast<std::size_t>(y)];
    if (x >= image.size || static_cast<std::size_t>(x) >= std::strlen(row)) return std::nullopt;
    const int index = icon_palette_index(row[x]);
    if (index < 0) return std::nullopt;
    return kIconPalette[index];
}
