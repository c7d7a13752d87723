// SPDX-License-Identifier: MIT
#include <map>

#include "platform/common/backend.h"
#include "platform/mfc.h"
#include "platform/resources.h"

namespace {

// Set by the CWinApp constructor and read by AfxGetApp; null until one exists.
CWinApp* g_app = nullptr;

struct IconDeleter {
    void operator()(HICON icon) const { afx_backend::destroy_icon(icon); }
};

}  // namespace

CWinApp::CWinApp(LPCTSTR appName) : m_pszAppName(appName) {
    g_app = this;
}

CWinApp::~CWinApp() {
    // Cleared only if it still names this object, so destroying an older app leaves a newer one
    // registered.
    if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() {
    return g_app;
}

HICON CWinApp::LoadIcon(UINT id) const {
    // Each id's icon is created once and kept until exit, so every call returns the same handle;
    // callers must not destroy it.
    static std::map<UINT, std::unique_ptr<HICON__, IconDeleter>> loaded;
    auto found = loaded.find(id);
    if (found != loaded.end()) return found->second.get();
    const IconResource* resource = afx_layer::find_icon(id);
    // An unknown id is not cached, so later calls search again.
    if (resource == nullptr) return nullptr;
    return (loaded[id] = std::unique_ptr<HICON__, IconDeleter>(afx_backend::create_icon(*resource))).get();
}

#ifndef QUENDEL_USE_WINDOWS_H
// Windows has a help engine (platform/win32/help.cpp); other systems have none.
void CWinApp::OnHelp() {
    AfxMessageBox("Failed to launch help.", MB_OK);
}

int GetSystemMetrics(int index) {
    return afx_backend::system_metric(index);
}
#endif

void CCommandLineInfo::ParseParam(const char* pszParam, BOOL bFlag, BOOL /*bLast*/) {
    if (!bFlag && m_strFileName.IsEmpty()) m_strFileName = pszParam;
}

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) const {
    for (std::size_t i = 0; i < m_arguments.size(); ++i) {
        const std::string& argument = m_arguments[i];
        // "-" alone names no option; on Linux "/" starts a path, never a flag.
        const bool flag = argument.size() > 1 && argument[0] == '-';
        // A flag reaches ParseParam without its dash: "-x" arrives as "x" with bFlag true.
        rCmdInfo.ParseParam(argument.c_str() + (flag ? 1 : 0), flag, i + 1 == m_arguments.size());
    }
}

void AfxPrintToConsole(const std::string& text, bool error) {
    afx_backend::print_to_console(text, error);
}

int AfxWinMain(int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    // With no CWinApp constructed there is nothing to run: exit status 1.
    if (app == nullptr) return 1;
    return afx_backend::run_application(argc, argv, *app);
}
