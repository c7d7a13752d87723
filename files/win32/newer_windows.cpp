// SPDX-License-Identifier: MIT
#include "files/win32/newer_windows.h"

#include <windows.h>

#include <atomic>

namespace quendel {
namespace {

// Atomic, so a test can change it without a data race against lookups on other threads.
std::atomic<bool> g_hide_newer{false};

}  // namespace

void* newer_kernel32_function(const char* name) {
    if (g_hide_newer) return nullptr;
    // Each call looks the function up again, with nothing cached, so a change to the flag applies
    // to the very next lookup.
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name));
}

void hide_newer_kernel32_functions(bool hidden) {
    g_hide_newer = hidden;
}

}  // namespace quendel
