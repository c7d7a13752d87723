/*
 * Dispatches a message through chained message maps: each map's entries end at a zero message and
 * link to the base class's map, and the first match runs. The root map is empty with no base.
 */
#include "platform/mfc.h"

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

bool CCmdTarget::OnCmdMsg(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr; map = map->base ? map->base() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->entries; entry->message != 0; ++entry) {
            if (entry->message != message) continue;
            // WM_COMMAND also needs the notification code and control id to match.
            if (message == WM_COMMAND && (entry->code != code || entry->id != id)) continue;
            const LRESULT value = entry->handler(this, wParam, lParam);
            if (result != nullptr) *result = value;
            return true;
        }
    }
    return false;
}
