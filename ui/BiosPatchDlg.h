// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "patch/apply.h"
#include "platform/mfc.h"
#include "res/resource.h"

/// The main dialog: two file names, a divider choice, "Apply PATCH", and the
/// processor panel.
class CBiosPatchDlg : public CDialog {
public:
    explicit CBiosPatchDlg(CWnd* pParent = nullptr);

    enum { IDD = IDD_MAIN };
    CComboBox m_cbDivider;
    CString m_strInputName;
    CString m_strOutputName;
    /// Where the apply command opens and writes files; nullptr for the
    /// system's own. Tests make runs slow or failing through it.
    quendel::FileSystem* m_pFiles = nullptr;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    HICON m_hIcon;

private:
    /// Whether the run may go ahead over what is at `output`: a typed name of
    /// an existing file is asked about as Browse asks.
    bool MayReplace(const std::string& input, const std::string& output, int selected);

    /// The last output name chosen through Browse, which asked about it there.
    CString m_strBrowsedOutput;

    /// One apply command, run on a thread of its own while this one keeps the
    /// dialog painted under the wait cursor; its messages are shown once it ends.
    quendel::ApplyResult RunApply(const std::string& input, const std::string& output, int selected,
                                  const std::string& label, quendel::ApplyOptions options);

public:
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnBrowseInput();
    afx_msg void OnApplyPatch();
    afx_msg void OnBrowseOutput();

    DECLARE_MESSAGE_MAP()
};
