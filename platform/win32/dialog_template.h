// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include "platform/resources.h"

namespace afx_win32 {

/// `dialog` as an in-memory extended dialog template (DLGTEMPLATEEX and its
/// DLGITEMTEMPLATEEX items) for the dialog manager's *Indirect functions,
/// texts widened from UTF-8, as the layer holds them. In
/// 16-bit words: the dialog manager requires that alignment. Never visible
/// at creation, whatever the template says: the framework shows the dialog
/// once it is initialised and centred.
std::vector<std::uint16_t> dialog_template_ex(const DialogTemplate& dialog);

}  // namespace afx_win32
