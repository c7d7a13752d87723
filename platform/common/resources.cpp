#include "platform/resources.h"

const DialogTemplate* AfxFindDialogTemplate(UINT id) {
    for (const DialogTemplate& dialog : AfxResources().dialogs) {
        if (dialog.id == id) return &dialog;
    }
    return nullptr;
}

const DialogInit* AfxFindDialogInit(UINT id) {
    for (const DialogInit& init : AfxResources().dialog_inits) {
        if (init.dialog_id == id) return &init;
    }
    return nullptr;
}

const IconResource* AfxFindIcon(UINT id) {
    for (const IconResource& icon : AfxResources().icons) {
        if (icon.id == id) return &icon;
    }
    return nullptr;
}

BOOL CString::LoadString(UINT id) {
    for (const StringResource& entry : AfxResources().strings) {
        if (entry.id == id) {
            text_ = entry.text;
            return TRUE;
        }
    }
    return FALSE;
}
