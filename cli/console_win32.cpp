// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdio>

#include "cli/console.h"

namespace quendel {
namespace {

volatile std::sig_atomic_t g_signal = 0;
HANDLE g_main_thread = nullptr;

using CancelSynchronousIoFn = BOOL(WINAPI*)(HANDLE);
CancelSynchronousIoFn g_cancel_io = nullptr;

// Windows runs this on a thread of its own. The flag stops the copy between
// blocks; a read or write the main thread waits in (a pipe, the console) is
// cancelled so the copy sees the flag at once, as a signal does elsewhere.
BOOL WINAPI on_console_event(DWORD event) {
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

}  // namespace

const volatile std::sig_atomic_t* catch_interrupts() {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_main_thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    // Looked up, not imported: Windows XP, still found on Athlon machines, lacks it.
    g_cancel_io = reinterpret_cast<CancelSynchronousIoFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CancelSynchronousIo")));
    SetConsoleCtrlHandler(on_console_event, TRUE);
    return &g_signal;
}

// The C runtime would turn every "\n" into "\r\n" and stop reading at 0x1A.
void binary_standard_streams() {
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace quendel
