// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "base/utf16.h"
#include "cli/console.h"
#include "files/win32/newer_windows.h"

// The C runtime's own reading of the command line, in UTF-16: the same rules
// (quotes, backslashes, wildcards as the startup code was told) that gave
// argv, which holds the ANSI code page's look-alikes instead.
struct WideStartupInfo {
    int new_mode;
};
extern "C" int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int wildcards,
                                      WideStartupInfo* startup);
extern "C" int _dowildcard;

namespace quendel {
namespace {

// Set on the console's thread, read on the copy's.
std::atomic<int> g_signal{0};
HANDLE g_main_thread = nullptr;

using CancelSynchronousIoFn = BOOL(WINAPI*)(HANDLE);
CancelSynchronousIoFn g_cancel_io = nullptr;

}  // namespace

// Windows runs this on a thread of its own. The flag stops the copy between
// blocks; a read or write the main thread waits in (a pipe, the console) is
// cancelled so the copy sees the flag at once, as a signal does elsewhere.
BOOL WINAPI console_event(DWORD event) {
    int signo = SIGTERM;
    if (event == CTRL_C_EVENT) signo = SIGINT;
    if (event == CTRL_BREAK_EVENT) signo = SIGBREAK;
    g_signal = signo;
    if (g_cancel_io != nullptr && g_main_thread != nullptr) g_cancel_io(g_main_thread);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // Closing the console, logging off, shutting down: returning would end the
    // process at once. Waiting lets the main thread remove the partial output
    // and exit, which ends this thread too (Windows allows a few seconds).
    Sleep(INFINITE);
    return TRUE;
}

// A write to a closed pipe fails here; it raises no signal.
void outlive_closed_streams() {}

const std::atomic<int>* catch_interrupts() {
    g_signal = 0;
    if (g_main_thread != nullptr) CloseHandle(g_main_thread);
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_main_thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    // Windows XP lacks it: there a blocked read ends when the program feeding
    // it does (Ctrl-C reaches every program of the console), and the copy sees
    // the flag at its next block.
    g_cancel_io = reinterpret_cast<CancelSynchronousIoFn>(newer_kernel32_function("CancelSynchronousIo"));
    SetConsoleCtrlHandler(console_event, TRUE);
    return &g_signal;
}

// shell32's CommandLineToArgvW would read quotes differently from the
// runtime in places ("" inside quotes), and needs a DLL more.
bool utf8_arguments(int argc, char** argv, std::vector<std::string>& arguments, std::size_t& bad) {
    arguments.clear();
    int count = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    WideStartupInfo startup{0};
    if (__wgetmainargs(&count, &wide, &environment, _dowildcard, &startup) < 0 || wide == nullptr) {
        // Out of memory: argv is exact only where it is plain ASCII.
        for (int i = 0; i < argc; ++i) {
            for (const char* c = argv[i]; *c != 0; ++c) {
                if (static_cast<unsigned char>(*c) >= 0x80) {
                    bad = static_cast<std::size_t>(i);
                    return false;
                }
            }
            arguments.emplace_back(argv[i]);
        }
        return true;
    }
    for (int i = 0; i < count; ++i) {
        std::string argument;
        std::size_t at = 0;
        if (!utf16_to_utf8(wide[i], argument, at)) {
            bad = static_cast<std::size_t>(i);
            return false;
        }
        arguments.push_back(argument);
    }
    return true;
}

// The C runtime would turn every "\n" into "\r\n" and stop reading at 0x1A.
void binary_standard_streams() {
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace quendel
