// SPDX-License-Identifier: MIT
#pragma once
// WM_COMMAND packs the control id into the low and the notification code into
// the high 16 bits of its WPARAM.

#include "platform/mfc.h"

namespace afx_layer {

inline UINT low_word(WPARAM value) {
    return static_cast<UINT>(value & 0xFFFF);
}
inline UINT high_word(WPARAM value) {
    return static_cast<UINT>((value >> 16) & 0xFFFF);
}
inline WPARAM make_wparam(UINT low, UINT high) {
    return static_cast<WPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}

}  // namespace afx_layer
