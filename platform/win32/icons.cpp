// SPDX-License-Identifier: MIT
// Icons from the resource data, in the size Windows shows icons at.

#include <vector>

#include "platform/common/backend.h"
#include "platform/common/palette.h"

namespace afx_backend {

// The image nearest the system's icon size, as colour bits and a mask; the
// executable carries the same icon as a real resource for Explorer.
HICON create_icon(const IconResource& resource) {
    if (resource.images.empty()) return nullptr;
    const int wanted = GetSystemMetrics(SM_CXICON);
    const IconImage* image = &resource.images.front();
    for (const IconImage& candidate : resource.images) {
        if (std::abs(candidate.size - wanted) < std::abs(image->size - wanted)) image = &candidate;
    }
    const int size = image->size;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = size;
    header.bV5Height = -size;  // top-down
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour =
        CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (colour == nullptr) return nullptr;
    // The mask: one bit a pixel, rows padded to 16 bits, set where transparent.
    const int mask_row = (size + 15) / 16 * 2;
    std::vector<BYTE> mask(static_cast<std::size_t>(mask_row * size), 0);
    auto* pixels = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const std::optional<std::uint32_t> pixel = afx_layer::icon_pixel(*image, x, y);
            pixels[y * size + x] = pixel.value_or(0);
            if (!pixel) mask[static_cast<std::size_t>(y * mask_row + x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
        }
    }
    HBITMAP transparency = CreateBitmap(size, size, 1, 1, mask.data());
    ICONINFO info{TRUE, 0, 0, transparency, colour};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(transparency);
    DeleteObject(colour);
    return icon;
}

void destroy_icon(HICON icon) {
    DestroyIcon(icon);
}

int system_metric(int index) {
    return GetSystemMetrics(index);
}

}  // namespace afx_backend
