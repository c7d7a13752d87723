#pragma once
// WM_COMMAND packs the control id into the low and the notification code into
// the high 16 bits of its WPARAM.

#include "platform/mfc.h"

inline UINT AfxLowWord(WPARAM value) {
    return static_cast<UINT>(value & 0xFFFF);
}
inline UINT AfxHighWord(WPARAM value) {
    return static_cast<UINT>((value >> 16) & 0xFFFF);
}
inline WPARAM AfxMakeWParam(UINT low, UINT high) {
    return static_cast<WPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}
