// SPDX-License-Identifier: MIT
#include "patch/windows_names.h"

#include <windows.h>

#include <vector>

namespace quendel {
namespace {

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

wchar_t upper(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool starts_with(const std::wstring& text, const wchar_t* prefix, bool any_case = false) {
    for (std::size_t i = 0; prefix[i] != 0; ++i) {
        if (i >= text.size()) return false;
        if (any_case ? upper(text[i]) != upper(prefix[i]) : text[i] != prefix[i]) return false;
    }
    return true;
}

}  // namespace

// "\\.\" and "\\?\" (either slash in the first, as Windows reads it) and
// "\??\": names in the system's own namespace, where no DOS device names apply.
bool device_path(const std::wstring& name) {
    return (name.size() >= 4 && is_separator(name[0]) && is_separator(name[1]) &&
            (name[2] == L'.' || name[2] == L'?') && is_separator(name[3])) ||
           starts_with(name, L"\\??\\");
}

// Of those, the ones Windows takes exactly as written, with no length limit.
bool literal_name(const std::wstring& name) {
    return starts_with(name, L"\\\\?\\") || starts_with(name, L"\\??\\");
}

// The device a name means whatever folder it is in and whatever extension it
// has ("C:\x\nul.txt", "Com1 .bin"), as Windows reads it; empty for any
// other name. Windows 10 added the superscript digits, which are refused
// everywhere: on older versions they are unusual file names at best.
std::wstring dos_device(const std::wstring& name) {
    if (device_path(name)) return {};
    std::size_t start = name.find_last_of(L"\\/");
    start = start == std::wstring::npos ? (name.size() >= 2 && name[1] == L':' ? 2 : 0) : start + 1;
    std::wstring base = name.substr(start);
    while (!base.empty() && (base.back() == L' ' || base.back() == L'.')) base.pop_back();
    base = base.substr(0, base.find_first_of(L".:"));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    for (wchar_t& c : base) c = upper(c);
    if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL") return base;
    const bool numbered = base.size() == 4 && (starts_with(base, L"COM") || starts_with(base, L"LPT"));
    const wchar_t digit = numbered ? base[3] : 0;
    if ((digit >= L'1' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3) return base;
    return {};
}

// Whether a name can lead to a plain file at all; pipes, mailslots, consoles
// and devices are told by their names, before anything opens them.
bool may_be_plain_file(const std::wstring& name) {
    const auto unc_share_ok = [](const std::wstring& rest) {
        // server\share\...: the shares PIPE and MAILSLOT are no folders.
        const std::size_t server_end = rest.find_first_of(L"\\/");
        if (server_end == std::wstring::npos) return false;
        const std::wstring share =
            rest.substr(server_end + 1, rest.find_first_of(L"\\/", server_end + 1) - server_end - 1);
        std::wstring upper_share;
        for (wchar_t c : share) upper_share += upper(c);
        return upper_share != L"PIPE" && upper_share != L"MAILSLOT";
    };
    if (device_path(name)) {
        const std::wstring rest = name.substr(4);
        const bool drive = rest.size() > 3 && rest[1] == L':' && is_separator(rest[2]);
        if (drive) return true;
        if (starts_with(rest, L"UNC\\", true)) return unc_share_ok(rest.substr(4));
        return false;
    }
    if (name.size() > 2 && is_separator(name[0]) && is_separator(name[1])) return unc_share_ok(name.substr(2));
    std::wstring upper_name;
    for (wchar_t c : name) upper_name += upper(c);
    return upper_name != L"CONIN$" && upper_name != L"CONOUT$";
}

std::wstring long_form(const std::wstring& full) {
    if (literal_name(full)) return full;
    // "\\.\C:\x" is "\\?\C:\x" once Windows has read it.
    if (device_path(full)) return L"\\\\?\\" + full.substr(4);
    const bool unc = full.size() > 2 && full[0] == L'\\' && full[1] == L'\\';
    return unc ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
}

bool full_path_of(const std::wstring& name, std::wstring& full) {
    if (literal_name(name)) {
        full = name;
        return true;
    }
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD length = GetFullPathNameW(name.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetFullPathNameW(name.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    }
    if (length == 0 || length >= buffer.size()) return false;
    full.assign(buffer.data(), length);
    return true;
}

}  // namespace quendel
