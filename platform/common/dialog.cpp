// SPDX-License-Identifier: MIT
#include "platform/common/backend.h"
#include "platform/common/message_params.h"
#include "platform/mfc.h"
#include "platform/resources.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() {
    if (m_hWnd != nullptr) afx_backend::destroy_window(m_hWnd);
}

BOOL CDialog::OnInitDialog() {
    ExecuteDlgInit();
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // Controls are read into the members before closing; with no window UpdateData returns FALSE
    // and the dialog stays open.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    if (m_hWnd == nullptr) return FALSE;
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    if (m_hWnd != nullptr) afx_backend::end_modal_loop(m_hWnd, result);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Closing the window acts like pressing Cancel, so a subclass's OnCancel also runs for the
    // close box.
    if (message == WM_CLOSE) return SendMessage(WM_COMMAND, afx_layer::make_wparam(IDCANCEL, BN_CLICKED));
    return CWnd::DefWindowProc(message, wParam, lParam);
}

// The template's initialisation data reach the controls before the first data exchange.
void CDialog::ExecuteDlgInit() {
    const DialogInit* init = afx_layer::find_dialog_init(m_nIDTemplate);
    if (init == nullptr) return;
    for (const DialogInitEntry& entry : init->entries) {
        CWnd* item = GetDlgItem(entry.control_id);
        // Only DLGINIT_ADDSTRING entries for controls that exist are applied; each adds one string
        // to a combo box.
        if (item == nullptr || entry.message != DLGINIT_ADDSTRING) continue;
        CComboBox combo;
        combo.Attach(item->GetSafeHwnd());
        combo.AddString(entry.data);
    }
}

int CDialog::DoModal() {
    const DialogTemplate* dialog_template = afx_layer::find_dialog_template(m_nIDTemplate);
    if (dialog_template == nullptr) return -1;
    HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : nullptr;
    // Without a parent, a dialog other than the main window is owned by the active modal window or
    // the main window; the main window itself gets no owner.
    if (owner == nullptr && AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != this) {
        owner = afx_backend::modal_owner();
    }

    m_hWnd = afx_backend::create_dialog(this, *dialog_template, owner);
    m_pSystemMenu.reset();  // a new window starts with the plain system menu
    // OnInitDialog may call EndDialog, which sets the result; then the modal loop is skipped.
    m_nModalResult = -1;
    OnInitDialog();
    if (m_nModalResult == -1) afx_backend::run_modal_loop(m_hWnd);
    const int result = m_nModalResult;

    // Controls bound by DDX_Control and cached child wrappers are released before the window is
    // destroyed, so none keeps a dead handle.
    for (CWnd* control : m_attachedControls) control->Attach(nullptr);
    m_attachedControls.clear();
    m_childWrappers.clear();
    HWND window = m_hWnd;
    // Cleared first so the destructor does not destroy the window a second time.
    m_hWnd = nullptr;
    afx_backend::destroy_window(window);
    return result;
}

void DDX_Text(CDataExchange* pDX, int id, CString& value) {
    CWnd* item = pDX->m_pDlgWnd->GetDlgItem(id);
    if (item == nullptr) return;
    if (pDX->m_bSaveAndValidate) {
        item->GetWindowText(value);
    } else {
        item->SetWindowText(value);
    }
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    // A control already attached is left alone, so repeated exchanges bind it once.
    if (control.GetSafeHwnd() != nullptr) return;
    if (CWnd* item = pDX->m_pDlgWnd->GetDlgItem(id)) {
        control.Attach(item->GetSafeHwnd());
        pDX->m_pDlgWnd->m_attachedControls.push_back(&control);
    }
}
