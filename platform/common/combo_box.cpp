// SPDX-License-Identifier: MIT
#include "platform/common/backend.h"
#include "platform/mfc.h"

int CComboBox::AddString(LPCTSTR text) {
    // Without an attached window each call does nothing and reports CB_ERR or an empty string; a
    // null text is added as an empty entry.
    return m_hWnd != nullptr ? afx_backend::combo_add_string(m_hWnd, text != nullptr ? text : "") : CB_ERR;
}

int CComboBox::GetCurSel() const {
    return m_hWnd != nullptr ? afx_backend::combo_selection(m_hWnd) : CB_ERR;
}

void CComboBox::GetLBText(int index, CString& text) const {
    text = m_hWnd != nullptr ? CString(afx_backend::combo_entry(m_hWnd, index)) : CString();
}
