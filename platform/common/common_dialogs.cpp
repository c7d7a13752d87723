// SPDX-License-Identifier: MIT
#include "platform/common/backend.h"
#include "platform/common/test_hook_state.h"
#include "platform/mfc.h"

namespace {

// The UTF-16 units of UTF-8 text, which the system's buffers count: one a
// character, two for one beyond U+FFFF.
std::size_t utf16_units(const std::string& text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
}

}  // namespace

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR /*lpszFilter*/, CWnd* pParentWnd)
    : m_bOpen(bOpenFileDialog),
      m_defExt(lpszDefExt),
      m_fileName(lpszFileName),
      m_flags(dwFlags),
      m_pParent(pParentWnd) {}

int CFileDialog::DoModal() {
    std::optional<std::string> chosen;
    afx_test::HookState& hooks = afx_test::hook_state();
    if (!hooks.file_answers.empty()) {
        chosen = hooks.file_answers.front();
        hooks.file_answers.pop_front();
    } else {
        HWND owner = m_pParent != nullptr ? m_pParent->GetSafeHwnd() : afx_backend::modal_owner();
        chosen = afx_backend::file_dialog(m_bOpen, m_defExt.str(), m_fileName.str(), m_flags, owner);
    }
    // The system's file dialog fails on a path its buffer cannot hold with
    // the terminating zero: a cancel.
    if (!chosen || utf16_units(*chosen) >= static_cast<std::size_t>(MAX_PATH)) return IDCANCEL;
    m_path = CString(*chosen);
    return IDOK;
}

int AfxMessageBox(LPCTSTR text, UINT type, UINT /*helpId*/) {
    const CWinApp* app = AfxGetApp();
    const std::string caption = app != nullptr ? app->m_pszAppName.str() : std::string();
    afx_test::HookState& hooks = afx_test::hook_state();
    if (hooks.recording) {
        hooks.boxes.push_back({text != nullptr ? text : "", type, caption});
        if ((type & MB_TYPEMASK) != MB_YESNO) return IDOK;
        if (hooks.yes_no_answers.empty()) return IDNO;
        const int answer = hooks.yes_no_answers.front();
        hooks.yes_no_answers.pop_front();
        return answer;
    }
    return afx_backend::message_box(text != nullptr ? text : "", caption, type, afx_backend::modal_owner());
}
