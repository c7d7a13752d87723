#include "platform/common/backend.h"
#include "platform/common/test_hook_state.h"
#include "platform/mfc.h"

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR /*lpszFilter*/, CWnd* pParentWnd)
    : m_bOpen(bOpenFileDialog),
      m_defExt(lpszDefExt),
      m_fileName(lpszFileName),
      m_flags(dwFlags),
      m_pParent(pParentWnd) {}

int CFileDialog::DoModal() {
    std::optional<std::string> chosen;
    AfxTestHookState& hooks = AfxTestHooks();
    if (!hooks.file_answers.empty()) {
        chosen = hooks.file_answers.front();
        hooks.file_answers.pop_front();
    } else {
        HWND owner = m_pParent != nullptr ? m_pParent->GetSafeHwnd() : afx_backend::modal_owner();
        chosen = afx_backend::file_dialog(m_bOpen, m_defExt.str(), m_fileName.str(), m_flags, owner);
    }
    // The system's file dialog fails on a path its buffer cannot hold with
    // the terminating zero: a cancel.
    if (!chosen || chosen->size() >= static_cast<std::size_t>(MAX_PATH)) return IDCANCEL;
    m_path = CString(*chosen);
    return IDOK;
}

int AfxMessageBox(LPCTSTR text, UINT type, UINT /*helpId*/) {
    const CWinApp* app = AfxGetApp();
    const std::string caption = app != nullptr ? app->m_pszAppName.str() : std::string();
    AfxTestHookState& hooks = AfxTestHooks();
    if (hooks.recording) {
        hooks.boxes.push_back({text != nullptr ? text : "", type, caption});
        return IDOK;
    }
    afx_backend::message_box(text != nullptr ? text : "", caption, type, afx_backend::modal_owner());
    return IDOK;
}
