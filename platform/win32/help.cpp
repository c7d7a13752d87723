// SPDX-License-Identifier: MIT
// F1 on Windows: the system's help engine, WinHelp, for the help file beside
// the executable and the topic of the dialog in front.

#include "base/utf16.h"
#include "platform/common/backend.h"
#include "platform/win32/dialogs.h"

namespace {

// A dialog's help topic is this base plus its template id, as the framework
// numbers them: 0x20066 for IDD_MAIN (102), 0x20064 for the About box.
constexpr ULONG_PTR kHelpBaseResource = 0x20000;

}  // namespace

namespace afx_win32 {

std::string help_file_path() {
    wchar_t path[MAX_PATH + 1] = {};
    std::string file = quendel::shown_to_utf8(std::wstring(path, GetModuleFileNameW(nullptr, path, MAX_PATH)));
    const std::size_t name = file.find_last_of("\\/:");
    const std::size_t dot = file.rfind('.');
    if (dot != std::string::npos && (name == std::string::npos || dot > name)) file.erase(dot);
    return file + ".HLP";
}

}  // namespace afx_win32

void CWinApp::OnHelp() {
    HWND dialog = afx_backend::modal_owner();
    const UINT id = afx_win32::template_id(dialog);
    const UINT command = id != 0 ? HELP_CONTEXT : HELP_FINDER;
    // FALSE only when the engine cannot be started; a help file it cannot
    // find is the viewer's to say.
    const std::wstring file = quendel::utf8_to_shown(afx_win32::help_file_path());
    if (!WinHelpW(dialog, file.c_str(), command, id != 0 ? kHelpBaseResource + id : 0)) {
        AfxMessageBox("Failed to launch help.", MB_OK);
        return;
    }
    afx_win32::asked_for_help(dialog);
}
