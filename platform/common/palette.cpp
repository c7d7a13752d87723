#include "platform/common/palette.h"

#include <cstring>

namespace {

// The standard 16-colour palette the icon resources index.
constexpr std::uint32_t kPalette[16] = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
    0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
};

}  // namespace

std::optional<std::uint32_t> AfxIconPixel(const IconImage& image, int x, int y) {
    if (x < 0 || y < 0 || y >= image.size || y >= static_cast<int>(image.rows.size())) return std::nullopt;
    const char* row = image.rows[static_cast<std::size_t>(y)];
    if (x >= image.size || static_cast<std::size_t>(x) >= std::strlen(row)) return std::nullopt;
    const char c = row[x];
    if (c >= '0' && c <= '9') return kPalette[c - '0'];
    if (c >= 'a' && c <= 'f') return kPalette[c - 'a' + 10];
    return std::nullopt;
}
