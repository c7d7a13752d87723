// SPDX-License-Identifier: MIT
#include "files/win32/windows_names.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/utf16.h"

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

// The C runtime's words for the usual failures, as on other systems; Windows'
// own for what only Windows has.
std::string describe_error(unsigned long error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_NAME:
            return std::strerror(ENOENT);
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return std::strerror(EACCES);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return std::strerror(ENOSPC);
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return std::strerror(EEXIST);
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return std::strerror(ENOMEM);
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
            return std::strerror(EIO);
        default:
            break;
    }
    // In UTF-8 like everything the program says, whatever the user's language.
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message =
        length > 0 && text != nullptr ? shown_to_utf8(std::wstring(text, length)) : "error " + std::to_string(error);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

// A name that is no valid UTF-8 is refused rather than guessed at, and so is
// a DOS device name written as a file name. One longer than Windows takes as
// it is gets the "\\?\" form, which leads to the same file.
Done system_name(const std::string& name, std::wstring& wide) {
    if (!utf8_to_utf16(name, wide)) return failure("the name is not valid UTF-8");
    const std::wstring device = dos_device(wide);
    if (!device.empty()) {
        const std::string shown = shown_to_utf8(device);
        return failure("it is the device name " + shown + ": write \\\\.\\" + shown + " to mean the device");
    }
    if (device_path(wide) || GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr) <= MAX_PATH) return {};
    std::wstring full;
    if (!full_path_of(wide, full)) return failure(describe_error(GetLastError()));
    wide = long_form(full);
    return {};
}

}  // namespace quendel
