// SPDX-License-Identifier: MIT
#pragma once
// The dialogs this backend has on screen, for the other files of the backend.

#include <string>

#include "platform/mfc.h"

namespace afx_win32 {

/// The framework dialog behind a dialog window, or nullptr.
CDialog* dialog_of(HWND window);
/// The innermost dialog running its modal loop, or nullptr.
HWND top_modal_dialog();
/// The id of the template `window` was made from, or 0.
UINT template_id(HWND window);
/// Notes that `window` asked the help engine for a topic.
void asked_for_help(HWND window);
/// The program's help file: the executable's path with .HLP for its extension.
std::string help_file_path();
/// Gives every queued message to the windows it is for, as the modal loops
/// do, until none is left.
void pump_messages();
/// Whether work runs behind AfxRunBusy: the dialogs then show the wait cursor.
bool busy();
/// The system's wait cursor.
HCURSOR wait_cursor();

}  // namespace afx_win32
