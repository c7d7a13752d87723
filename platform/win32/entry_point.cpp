// SPDX-License-Identifier: MIT
// The process's start: the application title from the module's name, then InitInstance.

#include "base/utf16.h"
#include "platform/common/backend.h"

namespace afx_backend {

int run_application(int, char**, CWinApp& app) {
    if (app.m_pszAppName.IsEmpty()) {
        wchar_t path[MAX_PATH + 1] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        app.m_pszAppName = afx_layer::title_from_module_path(quendel::shown_to_utf8(path));
    }
    app.InitInstance();
    return 0;
}

}  // namespace afx_backend
