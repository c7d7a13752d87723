// SPDX-License-Identifier: MIT
// The system's combo box: its own list, selection and edit-field rules.

#include "base/utf16.h"
#include "platform/common/backend.h"

namespace afx_backend {

// CB_ADDSTRING answers with the new entry's index, which the list's sort style decides, or a
// negative error code; either is passed back unchanged.
int combo_add_string(HWND combo, const std::string& text) {
    const std::wstring wide = quendel::utf8_to_shown(text);
    return static_cast<int>(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str())));
}

int combo_selection(HWND combo) {
    return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
}

std::string combo_entry(HWND combo, int index) {
    // The length leaves out the terminating zero, so the buffer gets one more; an index out of
    // range gives CB_ERR and so an empty string.
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT got =
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    // The buffer is cut to the characters actually copied, dropping the terminator and any slack.
    text.resize(got == CB_ERR ? 0 : static_cast<std::size_t>(got));
    return quendel::shown_to_utf8(text);
}

}  // namespace afx_backend
