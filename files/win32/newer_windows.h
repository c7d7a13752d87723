// SPDX-License-Identifier: MIT
#pragma once
// Windows only: functions newer than the oldest Windows the program runs on
// (XP) are looked up when needed, never imported, so the program still loads there.

namespace quendel {

/// The kernel32 function `name`, or nullptr where this Windows lacks it; every
/// caller has a way to do without.
void* newer_kernel32_function(const char* name);

/// Tests: behave as on Windows XP, where none of these functions exists.
void hide_newer_kernel32_functions(bool hidden);

}  // namespace quendel
