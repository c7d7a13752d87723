// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>

#include "platform/resources.h"

namespace afx_qt {
/// One image of an icon resource, in its 16 colours, transparent where marked.
QImage render_icon_image(const IconImage& image);
}  // namespace afx_qt
