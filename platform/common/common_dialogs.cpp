// SPDX-License-Identifier: MIT
#include "platform/common/backend.h"
#include "platform/common/test_hook_state.h"
#include "platform/mfc.h"

#include <string>

namespace {

// The UTF-16 units of UTF-8 text, which the system's buffers count: one a
// character, two for one beyond U+FFFF.
std::size_t utf16_units(const std::string& text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
}

// A word (a path, mostly) longer than this is shown with its middle left out,
// as Windows' own path controls show one: wrapped whole, a path of thousands
// of characters would make a box taller than the screen, its button out of reach.
constexpr std::size_t kLongestShownWord = 600;

// Where to cut `text` near `at` without splitting a UTF-8 sequence: back to
// the start of the character there.
std::size_t character_start(const std::string& text, std::size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

std::string with_long_words_shortened(const std::string& text) {
    std::string shown;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of(" \n", start);
        if (end == std::string::npos) end = text.size();
        const std::size_t length = end - start;
        if (length <= kLongestShownWord) {
            shown.append(text, start, length);
        } else {
            const std::size_t half = kLongestShownWord / 2;
            const std::size_t head_end = character_start(text, start + half);
            const std::size_t tail_start = character_start(text, end - half);
            shown.append(text, start, head_end - start).append("...").append(text, tail_start, end - tail_start);
        }
        if (end < text.size()) shown += text[end];
        start = end + 1;
    }
    return shown;
}

}  // namespace

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR /*lpszFilter*/, CWnd* pParentWnd)
    : m_bOpen(bOpenFileDialog),
      m_defExt(lpszDefExt),
      m_fileName(lpszFileName),
      m_flags(dwFlags),
      m_pParent(pParentWnd) {}

int CFileDialog::DoModal() {
    std::optional<std::string> chosen;
    afx_test::HookState& hooks = afx_test::hook_state();
    if (!hooks.file_answers.empty()) {
        chosen = hooks.file_answers.front();
        hooks.file_answers.pop_front();
    } else {
        HWND owner = m_pParent != nullptr ? m_pParent->GetSafeHwnd() : afx_backend::modal_owner();
        chosen = afx_backend::file_dialog(m_bOpen, m_defExt.str(), m_fileName.str(), m_flags, owner);
    }
    // The system's file dialog fails on a path its buffer cannot hold with
    // the terminating zero: a cancel.
    if (!chosen || utf16_units(*chosen) >= static_cast<std::size_t>(MAX_PATH)) return IDCANCEL;
    m_path = CString(*chosen);
    return IDOK;
}

int AfxMessageBox(LPCTSTR given, UINT type, UINT /*helpId*/) {
    const std::string text = with_long_words_shortened(given != nullptr ? given : "");
    const CWinApp* app = AfxGetApp();
    const std::string caption = app != nullptr ? app->m_pszAppName.str() : std::string();
    afx_test::HookState& hooks = afx_test::hook_state();
    if (hooks.recording) {
        hooks.boxes.push_back({text, type, caption});
        if ((type & MB_TYPEMASK) != MB_YESNO) return IDOK;
        if (hooks.yes_no_answers.empty()) return IDNO;
        const int answer = hooks.yes_no_answers.front();
        hooks.yes_no_answers.pop_front();
        return answer;
    }
    return afx_backend::message_box(text, caption, type, afx_backend::modal_owner());
}
