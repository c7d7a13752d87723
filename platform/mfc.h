// SPDX-License-Identifier: MIT
#pragma once
// The application-framework names the dialog code is written against. Only
// what the dialogs use is here, behaving as they rely on; a backend in
// platform/qt (or another toolkit's folder) puts it on screen.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/win32_types.h"

/// The framework's Help command, which F1 sends.
constexpr UINT ID_HELP = 0xE146;

#define afx_msg

class CRect : public RECT {
public:
    int Width() const { return static_cast<int>(right - left); }
    int Height() const { return static_cast<int>(bottom - top); }
};

/// 8-bit text, as the dialogs' members and messages hold it: UTF-8 on Windows, whose
/// backend hands the system UTF-16; the locale's encoding, as file names have it, on Linux.
class CString {
public:
    CString() = default;
    CString(const char* text) : text_(text != nullptr ? text : "") {}
    CString(std::string text) : text_(std::move(text)) {}
    operator const char*() const { return text_.c_str(); }
    const std::string& str() const { return text_; }
    BOOL IsEmpty() const { return text_.empty(); }
    int GetLength() const { return static_cast<int>(text_.size()); }
    /// Loads a string-table entry; false when there is none.
    BOOL LoadString(UINT id);
    friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
    friend bool operator==(const CString& a, const char* b) { return a.text_ == b; }

private:
    std::string text_;
};

class CWnd;

class CCmdTarget;

// What this layer adds that the framework has no name for.
namespace afx_layer {
using Handler = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);
}  // namespace afx_layer

struct AFX_MSGMAP_ENTRY {
    UINT message;  ///< 0 ends the table
    UINT code;     ///< notification code, for WM_COMMAND
    UINT id;       ///< control or command id, for WM_COMMAND
    afx_layer::Handler handler;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*base)();
    const AFX_MSGMAP_ENTRY* entries;
};

#define DECLARE_MESSAGE_MAP()                         \
protected:                                            \
    static const AFX_MSGMAP* GetThisMessageMap();     \
    const AFX_MSGMAP* GetMessageMap() const override; \
                                                      \
private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const {            \
        return GetThisMessageMap();                                \
    }                                                              \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {              \
        using ThisClass = theClass;                                \
        using TheBaseClass = baseClass;                            \
        static_assert(std::is_base_of_v<TheBaseClass, ThisClass>); \
        static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                      \
    { 0, 0, 0, nullptr }                                                       \
    }                                                                          \
    ;                                                                          \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                               \
    }

#define ON_COMMAND(id, memberFxn)                                                                  \
    {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass*>(t)->memberFxn();                                                  \
         return 0;                                                                                 \
     }},
#define ON_BN_CLICKED(id, memberFxn) ON_COMMAND(id, memberFxn)
#define ON_WM_SYSCOMMAND()                                                   \
    {WM_SYSCOMMAND, 0, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT { \
         static_cast<ThisClass*>(t)->OnSysCommand(static_cast<UINT>(w), l);  \
         return 0;                                                           \
     }},
#define ON_WM_PAINT()                                               \
    {WM_PAINT, 0, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass*>(t)->OnPaint();                     \
         return 0;                                                  \
     }},
#define ON_WM_QUERYDRAGICON()                                                             \
    {WM_QUERYDRAGICON, 0, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {               \
         return reinterpret_cast<LRESULT>(static_cast<ThisClass*>(t)->OnQueryDragIcon()); \
     }},

/// Something that handles messages through a message map.
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    /// Calls the most derived handler for the message; false when none has one.
    bool OnCmdMsg(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam, LRESULT* result);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

class CMenu {
public:
    struct Item {
        UINT flags;
        UINT id;
        CString text;
    };
    BOOL AppendMenu(UINT flags, UINT id = 0, LPCTSTR text = nullptr);
    int GetMenuItemCount() const { return static_cast<int>(items_.size()); }
    UINT GetMenuItemID(int position) const;
    UINT GetMenuState(int position) const;
    int GetMenuString(int position, CString& text) const;
    const std::vector<Item>& items() const { return items_; }

private:
    std::vector<Item> items_;
};

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }
    void Attach(HWND hWnd) { m_hWnd = hWnd; }
    void SetWindowText(LPCTSTR text);
    void GetWindowText(CString& text) const;
    CWnd* GetDlgItem(int id) const;
    void SetDlgItemText(int id, LPCTSTR text);
    /// Sends a message through the message map, falling back to the default processing.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL IsIconic() const;
    void GetClientRect(LPRECT rect) const;
    /// The window's own system menu: Move and Close, then what the program appends.
    CMenu* GetSystemMenu(BOOL bRevert);

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();

protected:
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;
    std::unique_ptr<CMenu> m_pSystemMenu;
    mutable std::map<int, std::unique_ptr<CWnd>> m_childWrappers;
};

class CComboBox : public CWnd {
public:
    int AddString(LPCTSTR text);
    /// The chosen list entry, or CB_ERR (-1) while none has been chosen.
    int GetCurSel() const;
    void GetLBText(int index, CString& text) const;
};

class CDialog;

class CDataExchange {
public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CDialog* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

void DDX_Text(CDataExchange* pDX, int id, CString& value);
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    /// Shows the dialog and returns IDOK or IDCANCEL when it ends.
    virtual int DoModal();
    void EndDialog(int result);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam) { CWnd::OnSysCommand(nID, lParam); }

protected:
    virtual void DoDataExchange(CDataExchange*) {}
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    DECLARE_MESSAGE_MAP()

private:
    friend void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
    void ExecuteDlgInit();

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    int m_nModalResult = -1;
    std::vector<CWnd*> m_attachedControls;  ///< let go of when the window goes
};

/// Paints inside a WM_PAINT handler.
class CPaintDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;
    /// The device context as WM_ICONERASEBKGND carries it.
    WPARAM GetSafeHdc() const { return reinterpret_cast<WPARAM>(m_hDC); }
    void DrawIcon(int x, int y, HICON icon);

private:
    HDC m_hDC;
};

class CFileDialog {
public:
    CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = nullptr,
                CWnd* pParentWnd = nullptr);
    int DoModal();
    CString GetPathName() const { return m_path; }

private:
    BOOL m_bOpen;
    CString m_defExt;
    CString m_fileName;
    DWORD m_flags;
    CWnd* m_pParent;
    CString m_path;
};

/// Shows `text` under the application's title and returns the button pressed:
/// IDOK, or IDYES or IDNO for MB_YESNO.
int AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);

/// Waits, showing the wait cursor, until `finished` returns true (it may
/// block a few milliseconds itself): every window keeps painting, no click or
/// key reaches one, and Escape or a window's close box calls `cancel`.
/// `tick` runs on every round, on this thread.
void AfxRunBusy(const std::function<bool()>& finished, const std::function<void()>& tick,
                const std::function<void()>& cancel);

/// What the command line asks for, filled argument by argument by
/// CWinApp::ParseCommandLine.
class CCommandLineInfo {
public:
    virtual ~CCommandLineInfo() = default;
    /// One argument: `bFlag` when it starts with '-', which is then left
    /// out (`--help` comes as "-help"); `bLast` for the last one. Takes the
    /// first argument that is no flag as the file name.
    virtual void ParseParam(const char* pszParam, BOOL bFlag, BOOL bLast);

    CString m_strFileName;
};

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(LPCTSTR appName = nullptr);
    ~CWinApp() override;
    /// Before the toolkit starts, on the command line as given: FALSE ends
    /// the program there (with ExitInstance's status), with no window shown
    /// and no display needed.
    virtual BOOL InitApplication() { return TRUE; }
    virtual BOOL InitInstance() { return TRUE; }
    /// The process's exit status, once InitInstance has returned.
    virtual int ExitInstance() { return 0; }
    /// Hands each argument of the command line to `rCmdInfo`, in order. In
    /// InitInstance, the toolkit's own options (Qt's -platform NAME) are gone.
    void ParseCommandLine(CCommandLineInfo& rCmdInfo) const;
    HICON LoadIcon(UINT id) const;
    BOOL Enable3dControlsStatic() { return TRUE; }
    /// F1: asks the system's help engine (WinHelp) for the help file named like
    /// the executable with .HLP, at the topic of the dialog in front: 0x20000
    /// plus its template id, as the framework numbers help topics. Says "Failed
    /// to launch help." where the engine cannot start, or the system has none.
    afx_msg void OnHelp();

    CWnd* m_pMainWnd = nullptr;
    /// The title of every message box; from the executable's name unless given.
    CString m_pszAppName;
    /// The arguments after the program's name, in UTF-8 (on Windows read as
    /// UTF-16, so a name dropped on the program comes exactly).
    std::vector<std::string> m_arguments;
};

CWinApp* AfxGetApp();

namespace afx_layer {
/// The application title the framework derives from a module path: what
/// follows the last '\\', '/' or ':', cut at the last '.'.
CString title_from_module_path(const std::string& path);
}  // namespace afx_layer

/// Runs the application: what the process's main does.
int AfxWinMain(int argc, char** argv);

/// Writes `text` where the program was started from, for --help and
/// --version: standard output (or error), or on Windows, where a window
/// program has none, the console of the program that started it.
void AfxPrintToConsole(const std::string& text, bool error = false);
