// SPDX-License-Identifier: MIT
// The process's start: the toolkit, the application title, InitInstance.

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/common/backend.h"
#include "platform/qt/handles.h"

namespace {

std::string g_display;

// Without a display Qt ends the process with abort() and a page of advice;
// one line and exit status 1 say what is wrong and what else to use.
void fail_without_display(QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type != QtFatalMsg) return;
    std::fprintf(stderr, "Quendel: cannot open display %s; quendel-patch does the same work on a terminal\n",
                 g_display.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// What the toolkit will try to open, in its own order of preference.
std::string display_name(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0) return std::string("(platform ") + argv[i + 1] + ")";
    }
    if (const char* platform = std::getenv("QT_QPA_PLATFORM")) return std::string("(platform ") + platform + ")";
    if (const char* x = std::getenv("DISPLAY"); x != nullptr && *x != '\0') return std::string("\"") + x + "\"";
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY")) return std::string("\"") + wayland + "\"";
    return "(DISPLAY is not set)";
}

}  // namespace

namespace afx_backend {

int run_application(int argc, char** argv, CWinApp& app) {
    app.m_arguments.assign(argv + std::min(argc, 1), argv + argc);
    if (!app.InitApplication()) return app.ExitInstance();
    g_display = display_name(argc, argv);
    const QtMessageHandler previous = qInstallMessageHandler(fail_without_display);
    QApplication application(argc, argv);
    qInstallMessageHandler(previous);
    // Qt took its own options out of argv.
    app.m_arguments.assign(argv + std::min(argc, 1), argv + argc);
    // No application display name: Qt would append it to every window title.
    if (app.m_pszAppName.IsEmpty()) {
        app.m_pszAppName = afx_layer::title_from_module_path(afx_qt::to_8bit(QCoreApplication::applicationFilePath()));
    }
    app.InitInstance();
    return app.ExitInstance();
}

void print_to_console(const std::string& text, bool error) {
    std::FILE* stream = error ? stderr : stdout;
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

}  // namespace afx_backend
