// SPDX-License-Identifier: MIT
#include "ui/BiosPatch.h"

#include "ui/BiosPatchDlg.h"
#include "ui/CommandLine.h"

BEGIN_MESSAGE_MAP(CBiosPatchApp, CWinApp)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

// --help and --version print before the toolkit starts, so they answer on a
// terminal without a display too.
BOOL CBiosPatchApp::InitApplication() {
    CBiosPatchCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);
    if (cmdInfo.m_nAction == CBiosPatchCommandLineInfo::Action::PrintHelp) {
        AfxPrintToConsole(quendel_help_text());
        return FALSE;
    }
    if (cmdInfo.m_nAction == CBiosPatchCommandLineInfo::Action::PrintVersion) {
        AfxPrintToConsole(quendel_version_text());
        return FALSE;
    }
    return TRUE;
}

BOOL CBiosPatchApp::InitInstance() {
    Enable3dControlsStatic();

    // Now without the toolkit's own options: what is left is ours.
    CBiosPatchCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);
    if (cmdInfo.m_nAction == CBiosPatchCommandLineInfo::Action::Refuse) {
        AfxPrintToConsole("Quendel: unknown option " + cmdInfo.m_strRefused + "\nTry 'Quendel --help'.\n", true);
        m_nExitCode = 2;
        return FALSE;
    }

    CBiosPatchDlg dlg;
    dlg.m_strInputName = cmdInfo.m_strFileName;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;

    // The dialog has closed: end the application rather than start a message loop.
    return FALSE;
}
