// SPDX-License-Identifier: MIT
// The process's start: the application title from the module's name, then InitInstance.

#include <string>
#include <vector>

#include "base/utf16.h"
#include "platform/common/backend.h"

// The C runtime's own reading of the command line, in UTF-16: argv holds the
// ANSI code page's look-alikes of a name instead.
struct WideStartupInfo {
    int new_mode;
};
extern "C" int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int wildcards,
                                      WideStartupInfo* startup);

namespace {

std::vector<std::string> arguments(int argc, char** argv) {
    std::vector<std::string> found;
    int count = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    WideStartupInfo startup{0};
    if (__wgetmainargs(&count, &wide, &environment, 0, &startup) < 0 || wide == nullptr) {
        for (int i = 1; i < argc; ++i) found.emplace_back(argv[i]);  // out of memory: the ANSI ones
        return found;
    }
    for (int i = 1; i < count; ++i) found.push_back(quendel::shown_to_utf8(wide[i]));
    return found;
}

}  // namespace

namespace afx_backend {

int run_application(int argc, char** argv, CWinApp& app) {
    app.m_arguments = arguments(argc, argv);
    if (!app.InitApplication()) return app.ExitInstance();
    if (app.m_pszAppName.IsEmpty()) {
        wchar_t path[MAX_PATH + 1] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        app.m_pszAppName = afx_layer::title_from_module_path(quendel::shown_to_utf8(path));
    }
    app.InitInstance();
    return app.ExitInstance();
}

// A window program starts without standard handles unless they were
// redirected; from a console it writes to the console of its parent.
void print_to_console(const std::string& text, bool error) {
    const DWORD which = error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    HANDLE out = GetStdHandle(which);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                          nullptr);
    }
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(out, &mode)) {
        const std::wstring wide = quendel::utf8_to_shown(text);
        WriteConsoleW(out, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

}  // namespace afx_backend
