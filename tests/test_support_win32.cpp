// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "base/utf16.h"
#include "tests/test_support.h"
#include "tests/test_support_win32.h"

namespace quendel::test {

TempDir::TempDir() {
    // The serial differs on each call in the process, so two folders made within one process are
    // never given the same name.
    static std::atomic<unsigned> serial{0};
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            std::filesystem::temp_directory_path() /
            ("quendel-test-" + std::to_string(random()) + "-" + std::to_string(serial++));
        // CreateDirectoryA fails when the name is taken, so each attempt tries a new name, up to
        // 100.
        if (CreateDirectoryA(candidate.string().c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

// The C runtime's tmpfile() writes to the root of the current drive, which
// ordinary users may not: a file in the user's temporary folder instead.
File temporary_stream() {
    static std::atomic<unsigned> serial{0};
    char folder[MAX_PATH + 1] = {};
    GetTempPathA(sizeof folder, folder);
    // The process id and the serial keep names apart across processes and calls.
    const std::string path = std::string(folder) + "quendel-stream-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(serial++);
    // CREATE_NEW fails on an existing name, share mode 0 lets no other open share the file, and
    // DELETE_ON_CLOSE removes it once its last handle closes.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path);
    // The descriptor takes over the handle, and the stream built on it closes both.
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDWR | _O_BINARY);
    File file(fd < 0 ? nullptr : _fdopen(fd, "w+b"));
    if (!file) throw std::runtime_error("cannot open " + path + " as a stream");
    return file;
}

std::vector<OtherName> other_names_of_input(const TempDir& dir) {
    namespace fs = std::filesystem;
    fs::create_hard_link(dir.file("in.bin"), dir.file("hard.bin"));
    fs::create_directory(dir.file("sub"));
    std::string slashed = dir.path().string();
    // Turns C:\Temp\x into c:/Temp/x: forward slashes and a lower-case drive letter still reach
    // the same file.
    for (char& c : slashed) c = c == '\\' ? '/' : c;
    if (slashed.size() > 1 && slashed[1] == ':') slashed[0] = static_cast<char>(std::tolower(slashed[0]));
    return {
        {"hard link", dir.file("hard.bin")},
        {"relative against absolute", "in.bin"},
        {"dot component", ".\\in.bin"},
        {"other letter case", dir.file("IN.BIN")},
        {"forward slashes, a dot and other case", slashed + "/./IN.Bin"},
        {"dot-dot component", dir.file("sub") + "\\..\\in.bin"},
    };
}

// In double quotes, where cmd.exe takes < > | & literally; backslashes before a
// quote doubled so programs' command-line parsing gives the text back.
std::string shell_quoted(const std::string& text) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : text) {
        // Backslashes are held back until the next character shows how many to write.
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Before a quote the run is doubled and one more escapes the quote: a\"b becomes "a\\\"b";
        // elsewhere the run stays as it is.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

// A null program takes the program from the command line; replaced 0 puts `handle` in place of
// standard input and 1 in place of standard output, while standard error always goes to its file.
CommandResult run_process(const wchar_t* program, const std::string& line, int replaced, void* handle) {
    TempDir dir;
    const std::wstring out_path = utf8_to_shown(dir.file("out")), err_path = utf8_to_shown(dir.file("err"));
    // Inheritable handles, together with TRUE passed to CreateProcessW, let the child use them as
    // its standard streams.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    auto open = [&](const wchar_t* path, DWORD access, DWORD disposition) {
        return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE in = open(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = open(out_path.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = open(err_path.c_str(), GENERIC_WRITE, CREATE_ALWAYS);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = replaced == 0 ? handle : in;
    startup.hStdOutput = replaced == 1 ? handle : out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // In UTF-16, so names outside the ANSI code page reach the program as they are.
    std::wstring wide_line = utf8_to_shown(line);
    // CreateProcessW may change the command-line buffer, so it gets the writable wide string.
    const BOOL started =
        CreateProcessW(program, wide_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CommandResult result;
    if (started) {
        // Waits as long as the child runs; status is -1 when the child never started.
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        result.status = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // The parent's copies of the three handles are closed before the files are read.
    for (HANDLE opened : {in, out, err}) CloseHandle(opened);
    const std::optional<Bytes> out_bytes = read_exact(dir.file("out")), err_bytes = read_exact(dir.file("err"));
    if (out_bytes) result.out.assign(out_bytes->begin(), out_bytes->end());
    if (err_bytes) result.err.assign(err_bytes->begin(), err_bytes->end());
    // When the child never started, standard error holds the command line instead.
    if (!started) result.err = "cannot start: " + line;
    return result;
}

// cmd.exe with the output streams in files and an empty input, as the POSIX
// version's shell redirections do; /s takes the command after /c literally.
CommandResult run_command(const std::string& command) {
    // COMSPEC names the system's command interpreter; cmd.exe is tried by name when it is unset.
    const char* shell = std::getenv("COMSPEC");
    return run_process(nullptr,
                       std::string("\"") + (shell != nullptr ? shell : "cmd.exe") + "\" /d /s /c \"" + command + "\"");
}

void write_exact(const std::string& name, const Bytes& bytes) {
    // The name goes through UTF-16, so names outside the ANSI code page still open.
    std::FILE* file = _wfopen(utf8_to_shown(name).c_str(), L"wb");
    if (file == nullptr) throw std::runtime_error("cannot create " + name);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The stream is closed in both cases; a short write or a failed close throws.
    if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + name);
}

std::optional<Bytes> read_exact(const std::string& name) {
    std::FILE* file = _wfopen(utf8_to_shown(name).c_str(), L"rb");
    // A file that cannot be opened gives nullopt rather than an empty result, so it differs from
    // an empty file.
    if (file == nullptr) return std::nullopt;
    Bytes bytes = contents(file);
    std::fclose(file);
    return bytes;
}

}  // namespace quendel::test
