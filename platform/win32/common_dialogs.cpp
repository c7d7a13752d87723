// SPDX-License-Identifier: MIT
// The system's Open and Save As dialogs and its message box.

#include <vector>

#include "platform/common/backend.h"

namespace afx_backend {

std::optional<std::string> file_dialog(bool open, const std::string& default_extension, const std::string& file_name,
                                       DWORD flags, HWND owner) {
    // MAX_PATH characters with the terminating zero: a longer path fails the dialog.
    std::vector<char> path(MAX_PATH, '\0');
    file_name.copy(path.data(), path.size() - 1);
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.lpstrDefExt = default_extension.c_str();
    dialog.Flags = flags;
    const BOOL chosen = open ? GetOpenFileNameA(&dialog) : GetSaveFileNameA(&dialog);
    if (!chosen) return std::nullopt;
    return std::string(path.data());
}

// A box with no icon of its own gets the exclamation mark, as the framework gives it.
void message_box(const std::string& text, const std::string& caption, UINT type, HWND owner) {
    if ((type & MB_ICONMASK) == 0) type |= MB_ICONEXCLAMATION;
    MessageBoxA(owner, text.c_str(), caption.c_str(), type);
}

}  // namespace afx_backend
