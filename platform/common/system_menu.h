// SPDX-License-Identifier: MIT
#pragma once
// The entries the framework starts every window's system menu with. The
// Win32 backend leaves these to the system's own menu and appends only what
// the program adds after them.

#include <cstddef>
#include <iterator>

#include "platform/mfc.h"

namespace afx_layer {

struct SystemMenuEntry {
    UINT id;
    const char* text;
};

constexpr SystemMenuEntry kSystemMenuEntries[] = {
    {SC_MOVE, "&Move"},
    {SC_CLOSE, "&Close\tAlt+F4"},
};

/// Where the program's own entries begin.
constexpr std::size_t kSystemMenuEntryCount = std::size(kSystemMenuEntries);

}  // namespace afx_layer
