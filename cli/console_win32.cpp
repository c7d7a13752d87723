// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdio>

#include "cli/console.h"
#include "patch/newer_windows.h"

namespace quendel {
namespace {

volatile std::sig_atomic_t g_signal = 0;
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

const volatile std::sig_atomic_t* catch_interrupts() {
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

bool utf8_arguments(int argc, char** argv, std::vector<std::string>& arguments, std::size_t& /*bad*/) {
    arguments.assign(argv, argv + argc);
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
