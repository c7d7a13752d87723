// SPDX-License-Identifier: MIT
#include "platform/mfc.h"
#include "platform/resources.h"

// On an unknown id the text is left as it was and FALSE returned; the first match wins.
BOOL CString::LoadString(UINT id) {
    for (const StringResource& entry : afx_layer::resources().strings) {
        if (entry.id == id) {
            text_ = entry.text;
            return TRUE;
        }
    }
    return FALSE;
}
