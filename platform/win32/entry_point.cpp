// SPDX-License-Identifier: MIT
// The process's start: the application title from the module's name, then InitInstance.

#include "platform/common/backend.h"

namespace afx_backend {

int run_application(int, char**, CWinApp& app) {
    if (app.m_pszAppName.IsEmpty()) {
        char path[MAX_PATH + 1] = {};
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        app.m_pszAppName = AfxTitleFromModulePath(path);
    }
    app.InitInstance();
    return 0;
}

}  // namespace afx_backend
