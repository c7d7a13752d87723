// SPDX-License-Identifier: MIT
// The system's Open and Save As dialogs and its message box.

#include <vector>

#include "base/utf16.h"
#include "platform/common/backend.h"

namespace afx_backend {

std::optional<std::string> file_dialog(bool open, const std::string& default_extension, const std::string& file_name,
                                       DWORD flags, HWND owner) {
    // MAX_PATH characters with the terminating zero: a longer path fails the
    // dialog. In UTF-16, so the path chosen comes back exactly.
    std::vector<wchar_t> path(MAX_PATH, L'\0');
    quendel::utf8_to_shown(file_name).copy(path.data(), path.size() - 1);
    const std::wstring extension = quendel::utf8_to_shown(default_extension);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.lpstrDefExt = extension.c_str();
    dialog.Flags = flags;
    const BOOL chosen = open ? GetOpenFileNameW(&dialog) : GetSaveFileNameW(&dialog);
    if (!chosen) return std::nullopt;
    return quendel::shown_to_utf8(path.data());
}

// A box with no icon of its own gets the exclamation mark, as the framework gives it.
int message_box(const std::string& text, const std::string& caption, UINT type, HWND owner) {
    if ((type & MB_ICONMASK) == 0) type |= MB_ICONEXCLAMATION;
    const int pressed =
        MessageBoxW(owner, quendel::utf8_to_shown(text).c_str(), quendel::utf8_to_shown(caption).c_str(), type);
    // A box that could not be shown (0) answered nothing: never a Yes.
    if ((type & MB_TYPEMASK) == MB_YESNO) return pressed == IDYES ? IDYES : IDNO;
    return IDOK;
}

}  // namespace afx_backend
