// SPDX-License-Identifier: MIT
#pragma once
// The dialogs this backend has on screen, for the other files of the backend.

#include "platform/mfc.h"

namespace afx_win32 {

/// The framework dialog behind a dialog window, or nullptr.
CDialog* dialog_of(HWND window);
/// The innermost dialog running its modal loop, or nullptr.
HWND top_modal_dialog();
/// Gives every queued message to the windows it is for, as the modal loops
/// do, until none is left.
void pump_messages();

}  // namespace afx_win32
