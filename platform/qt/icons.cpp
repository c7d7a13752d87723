// SPDX-License-Identifier: MIT
// Icons from the resource script's 16-colour images.

#include "platform/common/backend.h"
#include "platform/common/palette.h"
#include "platform/qt/handles.h"
#include "platform/qt_icon_image.h"

QImage afx_qt::render_icon_image(const IconImage& image) {
    QImage out(image.size, image.size, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    for (int y = 0; y < image.size; ++y) {
        for (int x = 0; x < image.size; ++x) {
            if (const std::optional<std::uint32_t> colour = afx_layer::icon_pixel(image, x, y))
                out.setPixel(x, y, *colour);
        }
    }
    return out;
}

namespace afx_backend {

HICON create_icon(const IconResource& resource) {
    auto* handle = new HICON__;
    for (const IconImage& image : resource.images) {
        const QPixmap pixmap = QPixmap::fromImage(afx_qt::render_icon_image(image));
        handle->icon.addPixmap(pixmap);
        if (image.size == 32 || handle->large.isNull()) handle->large = pixmap;
    }
    return handle;
}

void destroy_icon(HICON icon) {
    delete icon;
}

int system_metric(int index) {
    return index == SM_CXICON || index == SM_CYICON ? 32 : 0;
}

}  // namespace afx_backend
