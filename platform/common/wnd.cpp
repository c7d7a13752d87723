// SPDX-License-Identifier: MIT
#include "platform/common/backend.h"
#include "platform/common/message_params.h"
#include "platform/common/system_menu.h"
#include "platform/mfc.h"

CWnd::~CWnd() = default;

void CWnd::SetWindowText(LPCTSTR text) {
    // Calls on a wrapper with no window are ignored; a null text sets an empty string.
    if (m_hWnd != nullptr) afx_backend::set_window_text(m_hWnd, text != nullptr ? text : "");
}

void CWnd::GetWindowText(CString& text) const {
    text = m_hWnd != nullptr ? CString(afx_backend::window_text(m_hWnd)) : CString();
}

CWnd* CWnd::GetDlgItem(int id) const {
    if (m_hWnd == nullptr) return nullptr;
    // Each child's wrapper is made once and cached by id, so repeated calls return the same CWnd;
    // DoModal clears the cache when the dialog closes.
    auto found = m_childWrappers.find(id);
    if (found != m_childWrappers.end()) return found->second.get();
    HWND child = afx_backend::find_control(m_hWnd, id);
    if (child == nullptr) return nullptr;
    auto wrapper = std::make_unique<CWnd>();
    wrapper->Attach(child);
    return (m_childWrappers[id] = std::move(wrapper)).get();
}

void CWnd::SetDlgItemText(int id, LPCTSTR text) {
    if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    const UINT code = message == WM_COMMAND ? afx_layer::high_word(wParam) : 0;
    const UINT id = message == WM_COMMAND ? afx_layer::low_word(wParam) : 0;
    // The message maps get the message first; only when no entry matches does DefWindowProc handle
    // it.
    if (OnCmdMsg(message, code, id, wParam, lParam, &result)) return result;
    return DefWindowProc(message, wParam, lParam);
}

BOOL CWnd::IsIconic() const {
    return m_hWnd != nullptr && afx_backend::is_iconic(m_hWnd);
}

void CWnd::GetClientRect(LPRECT rect) const {
    *rect = m_hWnd != nullptr ? afx_backend::client_rect(m_hWnd) : RECT{};
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) {
    // The menu is built once with the standard entries; bRevert rebuilds it, dropping anything the
    // program appended.
    if (!m_pSystemMenu || bRevert) {
        m_pSystemMenu = std::make_unique<CMenu>();
        for (const afx_layer::SystemMenuEntry& entry : afx_layer::kSystemMenuEntries) {
            m_pSystemMenu->AppendMenu(MF_STRING, entry.id, entry.text);
        }
    }
    return m_pSystemMenu.get();
}

void CWnd::OnSysCommand(UINT nID, LPARAM lParam) {
    DefWindowProc(WM_SYSCOMMAND, nID, lParam);
}

void CWnd::OnPaint() {
    DefWindowProc(WM_PAINT, 0, 0);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETICON:
            // Only a non-null icon handle in lParam is applied; the return is always 0.
            if (m_hWnd != nullptr && lParam != 0) afx_backend::set_window_icon(m_hWnd, reinterpret_cast<HICON>(lParam));
            return 0;
        case WM_SYSCOMMAND:
            // Masked so the low four bits, which carry HTCAPTION on a move from the caption, do
            // not stop the match: 0xF012 still matches SC_MOVE (0xF010).
            switch (static_cast<UINT>(wParam) & 0xFFF0) {
                case SC_CLOSE:
                    // Close goes through WM_CLOSE so a dialog's override turns it into Cancel.
                    return SendMessage(WM_CLOSE);
                case SC_MOVE:
                    if (m_hWnd != nullptr) afx_backend::system_move(m_hWnd, wParam, lParam);
                    return 0;
                default:
                    return 0;
            }
        case WM_ICONERASEBKGND:
            if (wParam != 0) afx_backend::erase_background(reinterpret_cast<HDC>(wParam));
            // Returns nonzero to say the background was erased.
            return 1;
        case WM_CLOSE:
            // By default closing only hides the window; it is not destroyed.
            if (m_hWnd != nullptr) afx_backend::hide_window(m_hWnd);
            return 0;
        case WM_COMMAND: {
            // Commands no window handles go to the application (F1's ID_HELP).
            LRESULT result = 0;
            if (CWinApp* app = AfxGetApp()) {
                // The application's message map gets unhandled commands; its result, or 0, is
                // returned.
                app->OnCmdMsg(WM_COMMAND, afx_layer::high_word(wParam), afx_layer::low_word(wParam), wParam, lParam,
                              &result);
            }
            return result;
        }
        default:
            return 0;
    }
}
