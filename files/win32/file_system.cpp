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
#include "files/file_system.h"
#include "files/standard_streams.h"
#include "files/temp_name.h"
#include "files/win32/newer_windows.h"
#include "files/win32/windows_names.h"

namespace quendel {
namespace {

// Small enough that a stop is seen within a few milliseconds.
constexpr DWORD kCopyStep = 1024 * 1024;

// Names of what is not a disk file (consoles, pipes, NUL) carry no file
// index: each such status gets an identity of its own, equal to nothing else.
constexpr std::uint64_t kNoVolume = ~std::uint64_t{0};
std::atomic<std::uint64_t> g_unidentified{0};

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

// The most characters the file systems take in one name.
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
        if (handle == INVALID_HANDLE_VALUE) return {};
        const FileStatus result = status_of(handle);
        CloseHandle(handle);
        return result;
    }

    FileStatus status(std::FILE* file) override { return file == nullptr ? FileStatus{} : status_of(handle_of(file)); }

    // Windows' file systems take a name in any case for one file; where the
    // identity is not to be trusted (Wine on a FUSE exFAT numbers names), two
    // spellings of one full path are still one file.
    bool may_be_one_file(const std::string& a, const std::string& b) override {
        std::wstring first, second, first_full, second_full;
        if (status(a).kind == FileKind::Missing || status(b).kind == FileKind::Missing || !system_name(a, first) ||
            !system_name(b, second) || !full_path_of(first, first_full) || !full_path_of(second, second_full)) {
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

    Opened open_read(const std::string& name, bool regular_only) override {
        std::wstring wide;
        const Done named = system_name(name, wide);
        if (!named) return {nullptr, named.reason};
        // By the name first: opening a pipe or a port already acts on it.
        if (regular_only && !may_be_plain_file(wide)) return not_a_file();
        // The C runtime refuses a folder with "Permission denied"; say what it is.
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return {nullptr, "it is a folder"};
        }
        std::FILE* file = _wfopen(wide.c_str(), L"rb");
        if (file == nullptr) return {nullptr, std::strerror(errno)};
        // A link may still have led to something else.
        BY_HANDLE_FILE_INFORMATION info{};
        if (regular_only &&
            (GetFileType(handle_of(file)) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle_of(file), &info) ||
             (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
            std::fclose(file);
            return not_a_file();
        }
        return {file, ""};
    }

    Opened open_write(const std::string& name) override {
        std::wstring wide;
        const Done named = system_name(name, wide);
        if (!named) return {nullptr, named.reason};
        // OPEN_EXISTING, no truncation: this is for devices that already exist.
        HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return {nullptr, last_reason()};
        if (GetFileType(handle) == FILE_TYPE_DISK) {  // swapped for a file since it was looked at
            CloseHandle(handle);
            return {nullptr, std::strerror(EEXIST)};
        }
        return stream_of(handle, _O_WRONLY, "wb");
    }

    Opened standard_input() override {
        if (standard_stream_closed_at_start(0)) return {nullptr, "standard input is closed"};
        _setmode(_fileno(stdin), _O_BINARY);
        return {stdin, ""};
    }
    Opened standard_output() override {
        if (standard_stream_closed_at_start(1)) return {nullptr, "standard output is closed"};
        std::fflush(stdout);
        _setmode(_fileno(stdout), _O_BINARY);
        return {stdout, ""};
    }

    // A symbolic link is replaced at its final target; a name that is none
    // (or a link Windows cannot resolve here) is replaced itself.
    Done final_target(const std::string& name, std::string& target) override {
        target = name;
        std::wstring wide;
        const Done named = system_name(name, wide);
        if (!named) return named;
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return {};
        // Windows XP lacks it, and has no symbolic links to files either: there a
        // reparse point (a junction's contents, a mount point) is replaced by name.
        using FinalPath = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
        const auto final_path = reinterpret_cast<FinalPath>(newer_kernel32_function("GetFinalPathNameByHandleW"));
        if (final_path == nullptr) return {};
        HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return {};  // dangling: the link's own name is replaced
        std::vector<wchar_t> path(MAX_PATH);
        DWORD length = final_path(handle, path.data(), static_cast<DWORD>(path.size()), 0);
        if (length >= path.size()) {
            path.resize(length + 1);
            length = final_path(handle, path.data(), static_cast<DWORD>(path.size()), 0);
        }
        const Done resolved = length == 0 || length >= path.size() ? failure(last_reason()) : Done{};
        CloseHandle(handle);
        if (!resolved) return resolved;
        std::string final_name;
        std::size_t bad = 0;
        if (!utf16_to_utf8(std::wstring(path.data(), length), final_name, bad)) {
            return failure("the file it leads to has a name that cannot be used exactly");
        }
        target = final_name;
        return {};
    }

    // A read-only file stays protected, although its folder would allow the rename.
    Done may_replace(const std::string& target) override {
        std::wstring wide;
        const Done named = system_name(target, wide);
        if (!named) return named;
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) return {};
        return failure(std::strerror(EACCES));
    }

    // The temporary name is longer than the target's, so it is given in the
    // "\\?\" form, which has no length limit: any target Windows takes works.
    Done create_temp(const std::string& target, TempFile& temp) override {
        std::wstring wide, full;
        const Done named = system_name(target, wide);
        if (!named) return named;
        if (!full_path_of(wide, full)) return failure(last_reason());
        std::size_t name_start = full.find_last_of(L'\\');
        name_start = name_start == std::wstring::npos ? 0 : name_start + 1;
        // Found out now rather than when the finished image is renamed.
        if (full.size() - name_start > kLongestName) return failure(describe_error(ERROR_FILENAME_EXCED_RANGE));
        const std::wstring folder = long_form(full.substr(0, name_start));
        const std::wstring base = full.substr(name_start);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::wstring path = folder + temp_name(base);
            // The name must come back exactly to be renamed or removed later.
            std::string name;
            std::size_t bad = 0;
            if (!utf16_to_utf8(path, name, bad)) return failure("its folder has a name that cannot be used exactly");
            // CREATE_NEW: never a file someone planted under the name. Shared
            // with nobody until it is complete.
            HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) continue;
            if (handle == INVALID_HANDLE_VALUE) break;
            const Opened opened = stream_of(handle, _O_RDWR, "w+b");
            if (opened.file == nullptr) {
                DeleteFileW(path.c_str());
                return failure(opened.reason);
            }
            temp = {opened.file, name, nullptr};
            return {};
        }
        return failure(last_reason());
    }

    // One rename, as atomic as the file system makes it. ReplaceFile would
    // also carry over the old file's security, but under Wine it leaves a
    // file of its own behind when it fails; the attributes (hidden, system)
    // are carried over here.
    Done replace(const TempFile& temp, const std::string& target) override {
        std::wstring from, to;
        Done named = system_name(temp.path, from);
        if (named) named = system_name(target, to);
        if (!named) return named;
        const DWORD attributes = GetFileAttributesW(to.c_str());
        if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return failure(last_reason());
        }
        if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(to.c_str(), attributes);
        return {};
    }

    // The input's size, holes and all: the copy here writes them out.
    bool room_for(std::FILE* from, const std::string& target) override {
        std::wstring wide, full;
        if (!system_name(target, wide) || !full_path_of(wide, full)) return true;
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
        const Done named = system_name(name, wide);
        if (!named) return {CopyOutcome::ReadFailed, named.reason};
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

    Done read_at(std::FILE* file, std::uint64_t offset, void* data, std::size_t size) override {
        HANDLE handle = handle_of(file);
        const PointerKeeper keep(handle);
        char* bytes = static_cast<char*>(data);
        while (size > 0) {
            OVERLAPPED where = at(offset);
            DWORD got = 0;
            const DWORD step = static_cast<DWORD>(std::min<std::size_t>(size, kCopyStep));
            if (!ReadFile(handle, bytes, step, &got, &where) && GetLastError() != ERROR_HANDLE_EOF) {
                return failure(last_reason());
            }
            if (got == 0) return failure("the file ended early");
            bytes += got;
            size -= got;
            offset += got;
        }
        return {};
    }

    Done write_at(std::FILE* file, std::uint64_t offset, const void* data, std::size_t size) override {
        HANDLE handle = handle_of(file);
        const PointerKeeper keep(handle);
        return put_all(handle, offset, data, size) ? Done{} : failure(last_reason());
    }

    std::string stream_error() override { return errno != 0 ? std::strerror(errno) : ""; }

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

    static std::string last_reason() { return describe_error(GetLastError()); }
    static CopyResult copy_failed(CopyOutcome outcome) { return {outcome, last_reason()}; }
    static Opened not_a_file() { return {nullptr, "it is not a file"}; }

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
    static Opened stream_of(HANDLE handle, int flags, const char* mode) {
        const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags | _O_BINARY);
        if (fd < 0) {
            const Opened failed = {nullptr, std::strerror(errno)};
            CloseHandle(handle);
            return failed;
        }
        std::FILE* file = _fdopen(fd, mode);
        if (file == nullptr) {
            const Opened failed = {nullptr, std::strerror(errno)};
            _close(fd);
            return failed;
        }
        return {file, ""};
    }
};

}  // namespace

FileSystem& system_file_system() {
    static Win32FileSystem files;
    return files;
}

}  // namespace quendel
