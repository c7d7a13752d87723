// SPDX-License-Identifier: MIT
#pragma once
// What the Qt backend offers beyond the framework's API: an icon's images as
// the dialogs draw them, for the build tool that writes the desktop's icon
// files and for the tests that compare pixels.

#include <QImage>

#include "platform/resources.h"

namespace afx_qt {
/// One image of an icon resource, in its 16 colours, transparent where marked.
QImage render_icon_image(const IconImage& image);
}  // namespace afx_qt
