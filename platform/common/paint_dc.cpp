/*
 * Paints through the backend for the life of the object: begun on construction, ended on
 * destruction, nothing without a window.
 */
#include "platform/common/backend.h"
#include "platform/mfc.h"

CPaintDC::CPaintDC(CWnd* wnd)
    : m_hDC(wnd->GetSafeHwnd() != nullptr ? afx_backend::begin_paint(wnd->GetSafeHwnd()) : nullptr) {}

CPaintDC::~CPaintDC() {
    if (m_hDC != nullptr) afx_backend::end_paint(m_hDC);
}

void CPaintDC::DrawIcon(int x, int y, HICON icon) {
    if (m_hDC != nullptr && icon != nullptr) afx_backend::draw_icon(m_hDC, x, y, icon);
}
