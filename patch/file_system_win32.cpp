// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/utf16.h"
#include "patch/file_system.h"
#include "patch/newer_windows.h"
#include "patch/standard_streams.h"
#include "patch/temp_name.h"
#include "patch/windows_names.h"

namespace quendel {
namespace {

// Small enough that a stop is seen within a few milliseconds.
constexpr DWORD kCopyStep = 1024 * 1024;

// Names of what is not a disk file (consoles, pipes, NUL) carry no file
// index: each such status gets an identity of its own, equal to nothing else.
constexpr std::uint64_t kNoVolume = ~std::uint64_t{0};
std::atomic<std::uint64_t> g_unidentified{0};

std::string utf8(const std::wstring& wide) {
    return shown_to_utf8(wide);
}

HANDLE handle_of(std::FILE* file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

// Identity by volume serial number and file index: "C:\x\in.bin",
// "c:/x/./IN.BIN" and a hard link all lead to one file.
FileStatus status_of(HANDLE handle) {
    FileStatus status;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        status.kind = FileKind::Other;
        status.device = kNoVolume;
        status.index = g_unidentified++;
        return status;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return {};
    status.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Directory : FileKind::Regular;
    status.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    status.device = info.dwVolumeSerialNumber;
    status.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    status.modified = static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                                info.ftLastWriteTime.dwLowDateTime);
    return status;
}

// The C runtime's words for the usual failures, as on other systems; Windows'
// own for what only Windows has.
std::string describe(DWORD error) {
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
        length > 0 && text != nullptr ? utf8(std::wstring(text, length)) : "error " + std::to_string(error);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

// Positional I/O through the handle. For a synchronous handle Windows moves
// the file pointer too, so it is put back: the stream's position stays.
class PointerKeeper {
public:
    explicit PointerKeeper(HANDLE handle) : handle_(handle) {
        LARGE_INTEGER zero{};
        SetFilePointerEx(handle_, zero, &saved_, FILE_CURRENT);
    }
    ~PointerKeeper() { SetFilePointerEx(handle_, saved_, nullptr, FILE_BEGIN); }
    PointerKeeper(const PointerKeeper&) = delete;
    PointerKeeper& operator=(const PointerKeeper&) = delete;

private:
    HANDLE handle_;
    LARGE_INTEGER saved_{};
};

OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return where;
}

// The most characters Windows takes in a path without "\\?\" in front, and
// the most the file systems take in one name of it.
constexpr std::size_t kLongestPath = MAX_PATH - 1;
constexpr std::size_t kLongestName = 255;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Win32FileSystem final : public FileSystem {
public:
    FileStatus status(const std::string& name) override {
        std::wstring wide;
        if (!system_name(name, wide)) return {};
        // Backup semantics: folders open too. No access asked, so files in use open.
        HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return fail_status();
        const FileStatus result = status_of(handle);
        if (result.kind == FileKind::Missing) remember();
        CloseHandle(handle);
        return result;
    }

    FileStatus status(std::FILE* file) override {
        if (file == nullptr) {
            error_ = "the stream is closed";
            return {};
        }
        const FileStatus result = status_of(handle_of(file));
        if (result.kind == FileKind::Missing) remember();
        return result;
    }

    // Windows' file systems take a name in any case for one file; where the
    // identity is not to be trusted (Wine on a FUSE exFAT numbers names), two
    // spellings of one full path are still one file.
    bool may_be_one_file(const std::string& a, const std::string& b) override {
        std::wstring first, second, first_full, second_full;
        if (status(a).kind == FileKind::Missing || status(b).kind == FileKind::Missing || !system_name(a, first) ||
            !system_name(b, second) || !full_path(first, first_full) || !full_path(second, second_full)) {
            return false;
        }
        const auto upper = [](const std::wstring& text) {
            std::wstring result(text.size(), L'\0');
            if (!text.empty() &&
                LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()), &result[0],
                             static_cast<int>(result.size())) == 0) {
                return text;
            }
            return result;
        };
        return upper(first_full) == upper(second_full);
    }

    std::FILE* open_read(const std::string& name, bool regular_only) override {
        std::wstring wide;
        if (!system_name(name, wide)) return nullptr;
        // By the name first: opening a pipe or a port already acts on it.
        if (regular_only && !may_be_plain_file(wide)) return not_a_file();
        // The C runtime refuses a folder with "Permission denied"; say what it is.
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            error_ = "it is a folder";
            return nullptr;
        }
        std::FILE* file = _wfopen(wide.c_str(), L"rb");
        if (file == nullptr) {
            error_ = std::strerror(errno);
            return nullptr;
        }
        // A link may still have led to something else.
        BY_HANDLE_FILE_INFORMATION info{};
        if (regular_only &&
            (GetFileType(handle_of(file)) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle_of(file), &info) ||
             (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
            std::fclose(file);
            return not_a_file();
        }
        return file;
    }

    std::FILE* open_write(const std::string& name) override {
        std::wstring wide;
        if (!system_name(name, wide)) return nullptr;
        // OPEN_EXISTING, no truncation: this is for devices that already exist.
        HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return fail_file();
        if (GetFileType(handle) == FILE_TYPE_DISK) {  // swapped for a file since it was looked at
            CloseHandle(handle);
            error_ = std::strerror(EEXIST);
            return nullptr;
        }
        return stream_of(handle, _O_WRONLY, "wb");
    }

    std::FILE* standard_input() override {
        if (standard_stream_closed_at_start(0)) return closed("standard input is closed");
        _setmode(_fileno(stdin), _O_BINARY);
        return stdin;
    }
    std::FILE* standard_output() override {
        if (standard_stream_closed_at_start(1)) return closed("standard output is closed");
        std::fflush(stdout);
        _setmode(_fileno(stdout), _O_BINARY);
        return stdout;
    }

    // A symbolic link is replaced at its final target; a name that is none
    // (or a link Windows cannot resolve here) is replaced itself.
    bool final_target(const std::string& name, std::string& target) override {
        target = name;
        std::wstring wide;
        if (!system_name(name, wide)) return false;
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
        // Windows XP lacks it, and has no symbolic links to files either: there a
        // reparse point (a junction's contents, a mount point) is replaced by name.
        using FinalPath = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
        const auto final_path = reinterpret_cast<FinalPath>(newer_kernel32_function("GetFinalPathNameByHandleW"));
        if (final_path == nullptr) return true;
        HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return true;  // dangling: the link's own name is replaced
        std::vector<wchar_t> path(MAX_PATH);
        DWORD length = final_path(handle, path.data(), static_cast<DWORD>(path.size()), 0);
        if (length >= path.size()) {
            path.resize(length + 1);
            length = final_path(handle, path.data(), static_cast<DWORD>(path.size()), 0);
        }
        CloseHandle(handle);
        if (length == 0 || length >= path.size()) return fail();
        std::string final_name;
        std::size_t bad = 0;
        if (!utf16_to_utf8(std::wstring(path.data(), length), final_name, bad)) {
            error_ = "the file it leads to has a name that cannot be used exactly";
            return false;
        }
        target = final_name;
        return true;
    }

    // A read-only file stays protected, although its folder would allow the rename.
    bool may_replace(const std::string& target) override {
        std::wstring wide;
        if (!system_name(target, wide)) return false;
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
        error_ = std::strerror(EACCES);
        return false;
    }

    // The temporary name is longer than the target's, so it is given in the
    // "\\?\" form, which has no length limit: any target Windows takes works.
    TempFile create_temp(const std::string& target) override {
        std::wstring wide, full;
        if (!system_name(target, wide) || !full_path(wide, full)) return {};
        std::size_t name_start = full.find_last_of(L'\\');
        name_start = name_start == std::wstring::npos ? 0 : name_start + 1;
        // Found out now rather than when the finished image is renamed.
        if (full.size() - name_start > kLongestName) {
            error_ = describe(ERROR_FILENAME_EXCED_RANGE);
            return {};
        }
        const std::wstring folder = long_form(full.substr(0, name_start));
        const std::wstring base = full.substr(name_start);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::wstring path = folder + temp_name(base);
            // The name must come back exactly to be renamed or removed later.
            std::string name;
            std::size_t bad = 0;
            if (!utf16_to_utf8(path, name, bad)) {
                error_ = "its folder has a name that cannot be used exactly";
                return {};
            }
            // CREATE_NEW: never a file someone planted under the name. Shared
            // with nobody until it is complete.
            HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) continue;
            if (handle == INVALID_HANDLE_VALUE) break;
            std::FILE* file = stream_of(handle, _O_RDWR, "w+b");
            if (file == nullptr) {
                DeleteFileW(path.c_str());
                return {};
            }
            return {file, name, nullptr};
        }
        remember();
        return {};
    }

    // One rename, as atomic as the file system makes it. ReplaceFile would
    // also carry over the old file's security, but under Wine it leaves a
    // file of its own behind when it fails; the attributes (hidden, system)
    // are carried over here.
    bool replace(const TempFile& temp, const std::string& target) override {
        std::wstring from, to;
        if (!system_name(temp.path, from) || !system_name(target, to)) return false;
        const DWORD attributes = GetFileAttributesW(to.c_str());
        if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return fail();
        if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(to.c_str(), attributes);
        return true;
    }

    // The input's size, holes and all: the copy here writes them out.
    bool room_for(std::FILE* from, const std::string& target) override {
        std::wstring wide, full;
        if (!system_name(target, wide) || !full_path(wide, full)) return true;
        const std::size_t slash = full.find_last_of(L'\\');
        ULARGE_INTEGER available{};
        if (slash == std::wstring::npos ||
            !GetDiskFreeSpaceExW(full.substr(0, slash + 1).c_str(), &available, nullptr, nullptr)) {
            return true;  // cannot tell: as before
        }
        return status_of(handle_of(from)).size <= available.QuadPart;
    }

    void remove(const TempFile& temp) override {
        std::wstring wide;
        if (system_name(temp.path, wide)) DeleteFileW(wide.c_str());
    }

    // Runs beside the search, which reads `from` through its stream and so
    // through the file pointer of its handle: the copy reads through a handle
    // of its own, opened by name. ReOpenFile would spare the name, but needs
    // Windows Vista.
    CopyResult copy(const std::string& name, std::FILE* from, std::FILE* to, std::uint64_t size,
                    const std::atomic<bool>& stop, std::atomic<std::uint64_t>& copied) override {
        if (std::fflush(to) != 0) return {CopyOutcome::WriteFailed, std::strerror(errno)};
        std::wstring wide;
        std::string why;
        if (!system_name_of(name, wide, why)) return {CopyOutcome::ReadFailed, why};
        HANDLE in = CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (in == INVALID_HANDLE_VALUE) return copy_failed(CopyOutcome::ReadFailed);
        struct Closer {
            HANDLE handle;
            ~Closer() { CloseHandle(handle); }
        } closer{in};
        // The name may lead elsewhere by now: a file renamed over it, a drive
        // mapped anew. Only the file that was searched may be copied.
        if (!status_of(in).same_file(status_of(handle_of(from)))) {
            return {CopyOutcome::ReadFailed, "it was replaced by another file while it was being read"};
        }
        HANDLE out = handle_of(to);
        const PointerKeeper keep_out(out);
        const CopyResult result = copy_blocks(in, out, size, stop, copied);
        // A copy that stops gives its space back at once, not when the search ends.
        if (result.outcome != CopyOutcome::Copied) {
            LARGE_INTEGER zero{};
            if (SetFilePointerEx(out, zero, nullptr, FILE_BEGIN)) SetEndOfFile(out);
        }
        return result;
    }

    bool read_at(std::FILE* file, std::uint64_t offset, void* data, std::size_t size) override {
        HANDLE handle = handle_of(file);
        const PointerKeeper keep(handle);
        char* bytes = static_cast<char*>(data);
        while (size > 0) {
            OVERLAPPED where = at(offset);
            DWORD got = 0;
            const DWORD step = static_cast<DWORD>(std::min<std::size_t>(size, kCopyStep));
            if (!ReadFile(handle, bytes, step, &got, &where) && GetLastError() != ERROR_HANDLE_EOF) return fail();
            if (got == 0) {
                error_ = "the file ended early";
                return false;
            }
            bytes += got;
            size -= got;
            offset += got;
        }
        return true;
    }

    bool write_at(std::FILE* file, std::uint64_t offset, const void* data, std::size_t size) override {
        HANDLE handle = handle_of(file);
        const PointerKeeper keep(handle);
        return put(handle, offset, data, size);
    }

    void stream_failed() override { error_ = errno != 0 ? std::strerror(errno) : ""; }
    std::string last_error() const override { return error_; }

private:
    static CopyResult copy_blocks(HANDLE in, HANDLE out, std::uint64_t size, const std::atomic<bool>& stop,
                                  std::atomic<std::uint64_t>& copied) {
        std::vector<char> buffer(kCopyStep);
        std::uint64_t done = 0;
        while (done < size) {
            if (stop) return {CopyOutcome::Interrupted, ""};
            const DWORD step = static_cast<DWORD>(std::min<std::uint64_t>(kCopyStep, size - done));
            DWORD got = 0;
            OVERLAPPED where = at(done);
            if (!ReadFile(in, buffer.data(), step, &got, &where) && GetLastError() != ERROR_HANDLE_EOF) {
                return copy_failed(CopyOutcome::ReadFailed);
            }
            if (got == 0) return {CopyOutcome::ReadFailed, "the file became shorter while it was copied"};
            if (!put_all(out, done, buffer.data(), got)) return copy_failed(CopyOutcome::WriteFailed);
            done += got;
            copied = done;
        }
        return {};
    }

    static CopyResult copy_failed(CopyOutcome outcome) { return {outcome, describe(GetLastError())}; }

    // `name` as Windows takes it, exactly: a name that is no valid UTF-8 is
    // refused rather than guessed at, and so is a DOS device name written
    // as a file name. One longer than Windows takes as it is gets the "\\?\"
    // form, which leads to the same file.
    bool system_name(const std::string& name, std::wstring& wide) {
        std::string why;
        if (system_name_of(name, wide, why)) return true;
        error_ = why;
        return false;
    }
    static bool system_name_of(const std::string& name, std::wstring& wide, std::string& why) {
        if (!utf8_to_utf16(name, wide)) {
            why = "the name is not valid UTF-8";
            return false;
        }
        const std::wstring device = dos_device(wide);
        if (!device.empty()) {
            why = "it is the device name " + utf8(device) + ": write \\\\.\\" + utf8(device) + " to mean the device";
            return false;
        }
        if (device_path(wide) || GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr) <= kLongestPath + 1) return true;
        std::wstring full;
        if (!full_path_of(wide, full)) {
            why = describe(GetLastError());
            return false;
        }
        wide = long_form(full);
        return true;
    }

    bool full_path(const std::wstring& name, std::wstring& full) { return full_path_of(name, full) || fail(); }

    bool put(HANDLE handle, std::uint64_t offset, const void* data, std::size_t size) {
        return put_all(handle, offset, data, size) || fail();
    }
    // Writes all of `data`, or fails with the reason in GetLastError().
    static bool put_all(HANDLE handle, std::uint64_t offset, const void* data, std::size_t size) {
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            OVERLAPPED where = at(offset);
            DWORD put = 0;
            const DWORD step = static_cast<DWORD>(std::min<std::size_t>(size, kCopyStep));
            if (!WriteFile(handle, bytes, step, &put, &where) || put == 0) return false;
            bytes += put;
            size -= put;
            offset += put;
        }
        return true;
    }

    // A C stream over a handle; the stream owns it afterwards.
    std::FILE* stream_of(HANDLE handle, int flags, const char* mode) {
        const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags | _O_BINARY);
        if (fd < 0) {
            error_ = std::strerror(errno);
            CloseHandle(handle);
            return nullptr;
        }
        std::FILE* file = _fdopen(fd, mode);
        if (file == nullptr) {
            error_ = std::strerror(errno);
            _close(fd);
        }
        return file;
    }

    void remember() { error_ = describe(GetLastError()); }
    bool fail() {
        remember();
        return false;
    }
    FileStatus fail_status() {
        remember();
        return {};
    }
    std::FILE* fail_file() {
        remember();
        return nullptr;
    }
    std::FILE* not_a_file() {
        error_ = "it is not a file";
        return nullptr;
    }
    std::FILE* closed(const char* reason) {
        error_ = reason;
        return nullptr;
    }

    std::string error_;
};

}  // namespace

FileSystem& system_file_system() {
    static Win32FileSystem files;
    return files;
}

}  // namespace quendel
