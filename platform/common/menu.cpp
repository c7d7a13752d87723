/*
 * Keeps a menu as a plain list of items in append order; queries by position return -1 as a UINT,
 * or 0 for the string's length, outside the list. Separators are stored with id 0 and empty text.
 */
#include "platform/mfc.h"

BOOL CMenu::AppendMenu(UINT flags, UINT id, LPCTSTR text) {
    items_.push_back({flags, (flags & MF_SEPARATOR) ? 0u : id, (flags & MF_SEPARATOR) ? CString() : CString(text)});
    return TRUE;
}

UINT CMenu::GetMenuItemID(int position) const {
    if (position < 0 || position >= GetMenuItemCount()) return static_cast<UINT>(-1);
    return items_[static_cast<std::size_t>(position)].id;
}

UINT CMenu::GetMenuState(int position) const {
    if (position < 0 || position >= GetMenuItemCount()) return static_cast<UINT>(-1);
    return items_[static_cast<std::size_t>(position)].flags;
}

int CMenu::GetMenuString(int position, CString& text) const {
    if (position < 0 || position >= GetMenuItemCount()) return 0;
    text = items_[static_cast<std::size_t>(position)].text;
    return text.GetLength();
}
