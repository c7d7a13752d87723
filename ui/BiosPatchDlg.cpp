// SPDX-License-Identifier: MIT
#include "ui/BiosPatchDlg.h"

#include <algorithm>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "base/worker.h"
#include "cpu/cpu_probe.h"
#include "cpu/millisecond_clock.h"
#include "files/file_system.h"
#include "image/messages.h"
#include "image/report_text.h"
#include "patch/apply.h"
#include "ui/AboutDlg.h"

namespace {

// Each message of the apply command in a box of its kind.
void show_message(const std::string& text, quendel::MessageKind kind) {
    UINT type = MB_OK;
    if (kind == quendel::MessageKind::Error) type = MB_ICONERROR;
    if (kind == quendel::MessageKind::Information) type = MB_ICONINFORMATION;
    AfxMessageBox(text.c_str(), type);
}

// After "Patch applied": what the patch does to the image's own checks, and
// what a patch inside a module changed beyond the routine, in one box worded
// as quendel-patch words it; a warning box when it warns, so it is not
// clicked away as news. Nothing when there is neither.
void show_report(const quendel::PatchReport& report) {
    const bool warns = !quendel::report_warnings(report).empty();
    if (!warns && !report.repack) return;
    const std::vector<std::string> lines = quendel::apply_report_lines(report);
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    AfxMessageBox(text.c_str(), warns ? MB_ICONWARNING : MB_ICONINFORMATION);
}

// "43%: 1,382 of 3,072 MiB - Esc stops": short enough for the caption of a
// narrow dialog, where the program's name would only push it out of sight.
std::string progress_caption(const quendel::ApplyProgress& progress) {
    const std::uint64_t done = progress.done;
    const std::uint64_t total = progress.total;
    const bool mebibytes = std::max(done, total) >= (10u << 20);
    const int shift = mebibytes ? 20 : 10;
    const std::string unit = mebibytes ? " MiB" : " KiB";
    const auto amount = [shift](std::uint64_t bytes) {
        return quendel::grouped(static_cast<std::size_t>(bytes >> shift));
    };
    if (total == 0) return amount(done) + unit + " copied - Esc stops";  // a stream: no end known
    return std::to_string(std::min(done, total) * 100 / total) + "%: " + amount(done) + " of " + amount(total) + unit +
           " - Esc stops";
}

// A run shows where it is once it has taken this many milliseconds.
constexpr std::uint32_t kQuietRun = 1000;

}  // namespace

CBiosPatchDlg::CBiosPatchDlg(CWnd* pParent) : CDialog(IDD, pParent) {
    m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

void CBiosPatchDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_DIVIDER, m_cbDivider);
    DDX_Text(pDX, IDC_INPUT_NAME, m_strInputName);
    DDX_Text(pDX, IDC_OUTPUT_NAME, m_strOutputName);
}

BEGIN_MESSAGE_MAP(CBiosPatchDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_BROWSE_INPUT, OnBrowseInput)
ON_BN_CLICKED(IDC_APPLY_PATCH, OnApplyPatch)
ON_BN_CLICKED(IDC_BROWSE_OUTPUT, OnBrowseOutput)
END_MESSAGE_MAP()

BOOL CBiosPatchDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    // The system keeps the low four bits of system commands, and ids from 0xF000 up, for itself.
    static_assert((IDM_ABOUTBOX & 0xFFF0) == IDM_ABOUTBOX && IDM_ABOUTBOX < 0xF000);
    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    // Blocks about a second on AMD processors while it times the clock.
    const quendel::ProcessorInfo processor = quendel::cpu_probe();
    if (processor.is_amd) {
        // "%d Mhz" and "%d Kb" of the probe's numbers, in panel order.
        const quendel::CpuPanelTexts panel = quendel::cpu_panel_texts(processor);
        SetDlgItemText(IDC_PROCESSOR, panel.brand.c_str());
        SetDlgItemText(IDC_SPEED, panel.speed.c_str());
        SetDlgItemText(IDC_L1_CODE, panel.l1_code.c_str());
        SetDlgItemText(IDC_L1_DATA, panel.l1_data.c_str());
        SetDlgItemText(IDC_L2_SIZE, panel.l2.c_str());
    }
    return TRUE;
}

// Enter must not close the dialog.
void CBiosPatchDlg::OnOK() {}

void CBiosPatchDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CBiosPatchDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, dc.GetSafeHdc(), 0);

        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CBiosPatchDlg::OnQueryDragIcon() {
    return m_hIcon;
}

quendel::ApplyResult CBiosPatchDlg::RunApply(const std::string& input, const std::string& output, int selected,
                                             const std::string& label, quendel::ApplyOptions options) {
    std::vector<std::pair<std::string, quendel::MessageKind>> messages;
    quendel::ApplyProgress progress;
    std::atomic<int> cancel{0};
    options.progress = &progress;
    options.cancel = &cancel;
    options.files = m_pFiles;
    quendel::ApplyResult result;
    // The other thread must not touch the dialog: the label was read here.
    const auto work = [&] {
        result = quendel::apply_patch(
            input, output, selected, [&label](int) { return label; },
            [&messages](const std::string& text, quendel::MessageKind kind) { messages.emplace_back(text, kind); },
            options);
    };
    quendel::Worker worker;
    if (worker.start(work)) {
        CString caption;
        GetWindowText(caption);
        // The system's millisecond counter (timeGetTime on Windows), as the
        // probe times the clock: no newer import than XP has.
        const std::uint32_t start = quendel::millisecond_clock();
        bool shown = false;
        AfxRunBusy([&worker] { return worker.wait_for(20); },
                   [&] {
                       if (quendel::millisecond_clock() - start < kQuietRun) return;
                       SetWindowText(progress_caption(progress).c_str());
                       shown = true;
                   },
                   [&cancel] { cancel = SIGINT; });
        if (shown) SetWindowText(caption);
    } else {
        work();  // no thread to spare: the dialog waits as it always did
    }
    for (const auto& [text, kind] : messages) show_message(text, kind);
    if (result.status == quendel::ApplyStatus::Interrupted) {
        show_message(quendel::messages::kInterrupted, quendel::MessageKind::Warning);
    }
    return result;
}

void CBiosPatchDlg::OnApplyPatch() {
    UpdateData(TRUE);
    const std::string input = m_strInputName.str();
    const std::string output = m_strOutputName.str();
    const int selected = m_cbDivider.GetCurSel();
    std::string label;
    if (selected != CB_ERR) {
        CString text;
        m_cbDivider.GetLBText(selected, text);
        label = text.str();
    }
    if (!MayReplace(input, output, selected)) return;
    const quendel::ApplyResult result = RunApply(input, output, selected, label, {});
    if (result.status == quendel::ApplyStatus::Patched) show_report(result.report);
    if (result.status != quendel::ApplyStatus::SignatureNotFound) return;

    // Most BIOS images keep the routine packed inside an LHA module, where
    // only unpacking and packing it again can reach it: ask before doing that.
    // Elsewhere, say why the routine was not found, as quendel-patch does.
    const quendel::ImageAnalysis* analysis = result.report.analysis.get();
    if (analysis == nullptr || analysis->routine_module() < 0) {
        const std::string reason = quendel::not_found_reason(result.report);
        if (!reason.empty()) AfxMessageBox(reason.c_str(), MB_ICONWARNING);
        return;
    }
    const auto module = static_cast<std::size_t>(analysis->routine_module());
    if (AfxMessageBox(quendel::repack_question(*analysis, module).c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return;
    }
    quendel::ApplyOptions repack;
    repack.repack = true;
    const quendel::ApplyResult repacked = RunApply(input, output, selected, label, repack);
    if (repacked.status != quendel::ApplyStatus::Patched) return;
    show_report(repacked.report);
}

// A name chosen through Browse was asked about there, if it existed; one
// typed over an existing file gets the same question, or another image could
// be lost to a slip of the keyboard. Only where the run could go ahead: the
// apply command has its own words for what is missing or refused.
bool CBiosPatchDlg::MayReplace(const std::string& input, const std::string& output, int selected) {
    if (input.empty() || output.empty() || selected == CB_ERR || output == m_strBrowsedOutput.str()) return true;
    quendel::FileSystem& files = m_pFiles != nullptr ? *m_pFiles : quendel::system_file_system();
    const quendel::FileStatus existing = files.status(output);
    if (existing.kind == quendel::FileKind::Missing || existing.kind == quendel::FileKind::Directory ||
        existing.same_file(files.status(input)) || files.may_be_one_file(input, output)) {
        return true;
    }
    const std::string question = quendel::messages::with_name(quendel::messages::kReplaceQuestion, output);
    return AfxMessageBox(question.c_str(), MB_YESNO | MB_ICONWARNING) == IDYES;
}

// Both fields are read first, so what is typed in them survives the Browse,
// confirmed or cancelled: rewriting them from older members would lose it,
// and could put back an earlier output that the next Apply then replaces.
void CBiosPatchDlg::OnBrowseInput() {
    UpdateData(TRUE);
    CFileDialog dlg(TRUE, "", "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr, nullptr);
    if (dlg.DoModal() == IDOK) m_strInputName = dlg.GetPathName();
    UpdateData(FALSE);
}

void CBiosPatchDlg::OnBrowseOutput() {
    UpdateData(TRUE);
    CFileDialog dlg(FALSE, "", "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr, nullptr);
    if (dlg.DoModal() == IDOK) {
        m_strOutputName = dlg.GetPathName();
        m_strBrowsedOutput = m_strOutputName;
    }
    UpdateData(FALSE);
}
