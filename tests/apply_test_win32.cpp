// SPDX-License-Identifier: MIT
// The apply command on what only Windows has: read-only files, files other
// programs hold open, file attributes, names in UTF-16, DOS device names,
// pipes, long paths, and Windows XP, which lacks functions the program uses
// where they exist.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "base/utf16.h"
#include "files/win32/newer_windows.h"
#include "tests/apply_fixture.h"
#include "tests/test_support_win32.h"

namespace quendel::test {

// Symbolic links need privileges on Windows; the tests make none.
std::vector<OutputKind> output_kinds() {
    return {OutputKind::Missing, OutputKind::File, OutputKind::HardLinked};
}

// Windows has no mode bits: a file is writable or read-only, and the C runtime
// shows a writable one as readable and writable by all.
fs::perms new_file_perms() {
    return fs::perms(0666);
}

namespace {

const Bytes kPatched = concat({filler(4000, 5), replacement_with(7, 9), filler(3000, 6)});

std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

std::size_t entries(const TempDir& dir) {
    return entries(dir.path());
}

TEST_F(ApplyFiles, ReadOnlyOutputIsRefusedAndKept) {
    write_file(out, filler(10));
    ASSERT_TRUE(SetFileAttributesA(out.c_str(), FILE_ATTRIBUTE_READONLY));
    const ApplyResult result = recorder.run(in, out, 1);
    SetFileAttributesA(out.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(result.status, ApplyStatus::Refused);
    EXPECT_EQ(result.reason, "Permission denied");
    expect_only({"Can't open " + out + "!!!", MessageKind::Warning});
    EXPECT_EQ(read_file(out), filler(10));
    EXPECT_EQ(entries(dir), 2u);
}

TEST_F(ApplyFiles, OutputHeldOpenWithoutDeleteSharingKeepsItsImage) {
    write_file(out, filler(10));
    // Another program reading the file, letting nobody rename or delete it meanwhile.
    HANDLE holder = CreateFileA(out.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const ApplyResult result = recorder.run(in, out, 1);
    CloseHandle(holder);
    EXPECT_EQ(result.status, ApplyStatus::WriteFailed);
    expect_only({"Can't write " + out + "!!! Nothing was patched.", MessageKind::Error});
    EXPECT_EQ(read_file(out), filler(10));
    EXPECT_EQ(entries(dir), 2u) << "the temporary file was left";
}

TEST_F(ApplyFiles, ReplacedFileKeepsItsAttributes) {
    write_file(out, filler(10));
    ASSERT_TRUE(SetFileAttributesA(out.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_EQ(recorder.run(in, out, 1).status, ApplyStatus::Patched);
    EXPECT_EQ(read_file(out), kPatched);
    EXPECT_NE(GetFileAttributesA(out.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    SetFileAttributesA(out.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Windows XP, as far as the program can tell: none of the newer functions.
class WithoutNewerFunctions {
public:
    WithoutNewerFunctions() { hide_newer_kernel32_functions(true); }
    ~WithoutNewerFunctions() { hide_newer_kernel32_functions(false); }
    WithoutNewerFunctions(const WithoutNewerFunctions&) = delete;
    WithoutNewerFunctions& operator=(const WithoutNewerFunctions&) = delete;
};

TEST_F(ApplyFiles, PatchesWithoutTheNewerFunctions) {
    const WithoutNewerFunctions xp;
    for (std::uint64_t copy_beside_min_size : {std::uint64_t{0}, std::uint64_t{1} << 40}) {
        SCOPED_TRACE(testing::Message() << "copy beside from " << copy_beside_min_size);
        recorder.options.copy_beside_min_size = copy_beside_min_size;
        ASSERT_EQ(recorder.run(in, out, 1).status, ApplyStatus::Patched);
        EXPECT_EQ(read_file(out), kPatched);
        fs::remove(out);
    }
}

// The copy opens the input again by name: it must copy the file that was
// searched, not whatever the name leads to by then.
TEST_F(ApplyFiles, CopyReadsOnlyTheFileThatWasSearched) {
    const std::string twin = dir.file("twin.bin"), missing = dir.file("missing.bin");
    write_file(twin, read_file(in));
    const struct {
        std::string name;
        CopyOutcome outcome;
        std::string reason;
    } cases[] = {
        {in, CopyOutcome::Copied, ""},
        {twin, CopyOutcome::ReadFailed, "it was replaced by another file while it was being read"},
        {missing, CopyOutcome::ReadFailed, "No such file or directory"},
    };
    FileSystem& files = system_file_system();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE* from = files.open_read(in, true).file;
        ASSERT_NE(from, nullptr);
        const File to = temporary_stream();
        const std::atomic<bool> stop{false};
        const Bytes image = read_file(in);
        std::atomic<std::uint64_t> copied{0};
        const CopyResult result = files.copy(c.name, from, to.get(), image.size(), stop, copied);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.reason, c.reason);
        if (c.outcome == CopyOutcome::Copied) {
            EXPECT_EQ(contents(to.get()), image);
        }
        std::fclose(from);
    }
}

// A symbolic link is replaced at its target where Windows can tell which that
// is; Windows XP has no links to files, and there the name itself is replaced.
TEST_F(ApplyFiles, LinkLeadsToItsTargetOnlyWhereWindowsCanTell) {
    using CreateLink = BOOLEAN(WINAPI*)(LPCSTR, LPCSTR, DWORD);
    const auto create_link = reinterpret_cast<CreateLink>(newer_kernel32_function("CreateSymbolicLinkA"));
    const std::string link = dir.file("link.bin");
    // Wine's says it made one, and makes nothing.
    const DWORD attributes = create_link != nullptr && create_link(link.c_str(), in.c_str(), 0)
                                 ? GetFileAttributesA(link.c_str())
                                 : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        GTEST_SKIP() << "this Windows makes no symbolic link here";
    }
    FileSystem& files = system_file_system();
    std::string target;
    ASSERT_TRUE(files.final_target(link, target));
    EXPECT_TRUE(files.status(target).same_file(files.status(in))) << target;
    {
        const WithoutNewerFunctions xp;
        ASSERT_TRUE(files.final_target(link, target));
        EXPECT_EQ(target, link);
    }
}

std::string in_dir(const TempDir& dir, const std::string& name) {
    return dir.path().string() + "\\" + name;
}

TEST(Utf16, NamesConvertExactlyOrNotAtAll) {
    const struct {
        std::string utf8;
        std::wstring wide;  // empty: refused
    } cases[] = {
        {"in.bin", L"in.bin"},
        {"\xC3\xBC.bin", L"\x00FC.bin"},
        {"\xC5\x82\xE2\x82\xAC", L"\x0142\x20AC"},
        {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
        {"\xF4\x8F\xBF\xBF", L"\xDBFF\xDFFF"},
        {"\xC0\xAE", L""},              // overlong '.'
        {"\xE0\x80\xAE", L""},          // overlong '.'
        {"\xED\xA0\x80", L""},          // a surrogate
        {"\xF4\x90\x80\x80", L""},      // past U+10FFFF
        {"\xC3", L""},                  // cut short
        {"\xC3.bin", L""},              // cut short
        {"\xBC.bin", L""},              // no lead byte
        {"\xFF.bin", L""},              // the ANSI code page's letter
        {std::string("a\0b", 3), L""},  // would end the name early
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.utf8));
        std::wstring wide;
        EXPECT_EQ(utf8_to_utf16(c.utf8, wide), !c.wide.empty());
        if (!c.wide.empty()) {
            EXPECT_EQ(wide, c.wide);
            std::string back;
            std::size_t bad = 0;
            EXPECT_TRUE(utf16_to_utf8(wide, back, bad));
            EXPECT_EQ(back, c.utf8);
        }
    }
}

// What a window or the command line hands over may hold a surrogate
// without its partner: refused as a name, kept as it is on screen.
TEST(Utf16, ALoneSurrogateIsNoNameButShowsAsItCame) {
    const struct {
        std::wstring wide;
        std::size_t bad;
    } cases[] = {
        {L"a\xD83D", 1},
        {L"\xDE00"
         L"b",
         0},
        {L"x\xDE00\xD83D", 1},
        {L"\xD83D\xD83D\xDE00", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bad);
        std::string utf8;
        std::size_t bad = 99;
        EXPECT_FALSE(utf16_to_utf8(c.wide, utf8, bad));
        EXPECT_EQ(bad, c.bad);
        const std::string shown = shown_to_utf8(c.wide);
        EXPECT_EQ(utf8_to_shown(shown), c.wide);
        std::wstring name;
        EXPECT_FALSE(utf8_to_utf16(shown, name));
    }
}

// Where the ANSI code page has no letter, Windows puts a look-alike in its
// place: the file meant is read and written, never the look-alike's.
TEST_F(ApplyFiles, NamesOutsideTheAnsiCodePageReachExactlyTheirFiles) {
    const struct {
        std::string in, out, in_look_alike, out_look_alike;
    } cases[] = {
        {"\xC4\x81.bin", "bios-\xC5\x82.bin", "a.bin", "bios-l.bin"},
        {"\xC3\xBC.bin", "wynik-\xC5\xBC.bin", "", "wynik-z.bin"},
        {"\xD0\xBE\xD0\xB1\xD1\x80\xD0\xB0\xD0\xB7.bin", "\xE5\x9B\xBE.bin", "", ""},
        {"\xF0\x9F\x98\x80 in.bin",
         "\xF0\x9D\x92\xAA"
         "ut.bin",
         "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const TempDir names;
        write_exact(in_dir(names, c.in), kImage);
        if (!c.in_look_alike.empty()) write_exact(in_dir(names, c.in_look_alike), filler(3000, 7));
        if (!c.out_look_alike.empty()) write_exact(in_dir(names, c.out_look_alike), filler(10));
        Recorder run;
        EXPECT_EQ(run.run(in_dir(names, c.in), in_dir(names, c.out), 1).status, ApplyStatus::Patched);
        EXPECT_EQ(run.messages, only("Patch applied", MessageKind::Information));
        EXPECT_EQ(read_exact(in_dir(names, c.out)), kPatched);
        EXPECT_EQ(read_exact(in_dir(names, c.in)), kImage);
        if (!c.in_look_alike.empty()) {
            EXPECT_EQ(read_exact(in_dir(names, c.in_look_alike)), filler(3000, 7));
        }
        if (!c.out_look_alike.empty()) {
            EXPECT_EQ(read_exact(in_dir(names, c.out_look_alike)), filler(10));
        }
    }
}

// A name that is no UTF-8 is not guessed at: "\xFF" is "ÿ" in the ANSI code
// page, and a zero would end the name at "in.bin".
TEST_F(ApplyFiles, NamesThatAreNoUtf8AreRefused) {
    write_exact(in_dir(dir, "\xC3\xBF.bin"), kImage);
    FileSystem& files = system_file_system();
    for (const std::string& name :
         {in_dir(dir, "\xFF.bin"), in + std::string("\0.x", 3), in_dir(dir, "\xED\xA0\x80")}) {
        SCOPED_TRACE(testing::PrintToString(name));
        const Opened opened = files.open_read(name, false);
        EXPECT_EQ(opened.file, nullptr);
        EXPECT_EQ(opened.reason, "the name is not valid UTF-8");
        std::string target;
        const Done taken = files.final_target(name, target);
        EXPECT_FALSE(taken);
        EXPECT_EQ(taken.reason, "the name is not valid UTF-8");
        EXPECT_EQ(files.status(name).kind, FileKind::Missing);
        Recorder run;
        EXPECT_EQ(run.run(in, name, 1).status, ApplyStatus::Refused);
        EXPECT_EQ(run.messages, only("Can't open " + name + "!!!", MessageKind::Warning));
    }
    EXPECT_EQ(entries(dir), 2u);
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 are devices in every folder and with
// any extension; only a device path means the device.
TEST_F(ApplyFiles, DeviceNamesAreRefusedUnlessWrittenAsDevicePaths) {
    const std::string folder = dir.path().string();
    const struct {
        std::string name;
        std::string device;  // empty: not a device name
    } cases[] = {
        {"nul.txt", "NUL"},
        {"NUL.bin", "NUL"},
        {"aux.bin", "AUX"},
        {"con", "CON"},
        {"Prn.tar.gz", "PRN"},
        {"com1.bin", "COM1"},
        {"Com9 .bin", "COM9"},
        {"lpt1", "LPT1"},
        {"nul. . ", "NUL"},
        {"con:stream", "CON"},
        {"C:nul", "NUL"},
        {folder + "\\nul.txt", "NUL"},
        {folder + "/aux", "AUX"},
        {"COM\xC2\xB9.bin", "COM\xC2\xB9"},
        {"lpt\xC2\xB3", "LPT\xC2\xB3"},
        {folder + "\\nula.bin", ""},
        {folder + "\\com10.bin", ""},
        {folder + "\\com0.bin", ""},
        {folder + "\\lpt.bin", ""},
        {folder + "\\xnul.txt", ""},
        {folder + "\\con-1.bin", ""},
        {folder + "\\nul\\", ""},
        {"\\\\.\\NUL", ""},
        {"\\\\?\\" + folder + "\\nul.txt", ""},
    };
    FileSystem& files = system_file_system();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string target;
        const Done taken = files.final_target(c.name, target);
        if (c.device.empty()) {
            EXPECT_TRUE(taken) << taken.reason;
            continue;
        }
        const std::string reason =
            "it is the device name " + c.device + ": write \\\\.\\" + c.device + " to mean the device";
        EXPECT_FALSE(taken);
        EXPECT_EQ(taken.reason, reason);
        const Opened read = files.open_read(c.name, false);
        EXPECT_EQ(read.file, nullptr);
        EXPECT_EQ(read.reason, reason);
        const Opened written = files.open_write(c.name);
        EXPECT_EQ(written.file, nullptr);
        EXPECT_EQ(written.reason, reason);
        EXPECT_EQ(files.status(c.name).kind, FileKind::Missing);
    }
    EXPECT_EQ(entries(dir), 1u);
}

// A named pipe no program has connected to: opening it as a client would
// connect, and reading it wait until the server wrote.
class ListeningPipe {
public:
    ListeningPipe() {
        static int serial = 0;
        name = "\\\\.\\pipe\\quendel-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++);
        handle = CreateNamedPipeW(utf8_to_shown(name).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1,
                                  4096, 4096, 0, nullptr);
    }
    ~ListeningPipe() { CloseHandle(handle); }
    ListeningPipe(const ListeningPipe&) = delete;
    ListeningPipe& operator=(const ListeningPipe&) = delete;
    /// Whether a client came: ConnectNamedPipe in nonblocking mode tells.
    bool connected() const { return ConnectNamedPipe(handle, nullptr) || GetLastError() != ERROR_PIPE_LISTENING; }
    std::string name;
    HANDLE handle;
};

TEST_F(ApplyFiles, OnlyPlainFilesAreReadWhereAsked) {
    const ListeningPipe pipe;
    ASSERT_NE(pipe.handle, INVALID_HANDLE_VALUE);
    std::string slashed = pipe.name;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const std::string not_plain[] = {
        pipe.name,
        slashed,
        "\\\\?\\" + pipe.name.substr(4),
        "\\\\localhost\\pipe\\" + pipe.name.substr(9),
        "\\\\.\\NUL",
        "\\\\.\\COM1",
        "//./nul",
        "CONIN$",
        "conout$",
    };
    FileSystem& files = system_file_system();
    for (const std::string& name : not_plain) {
        SCOPED_TRACE(name);
        const Opened opened = files.open_read(name, true);
        EXPECT_EQ(opened.file, nullptr);
        EXPECT_EQ(opened.reason, "it is not a file");
    }
    EXPECT_FALSE(pipe.connected());
    // Plain files by any name, the long form included.
    for (const std::string& name : {in, "\\\\?\\" + in, "\\\\.\\" + in}) {
        SCOPED_TRACE(name);
        const Opened opened = files.open_read(name, true);
        std::FILE* file = opened.file;
        ASSERT_NE(file, nullptr) << opened.reason;
        EXPECT_EQ(contents(file), kImage);
        std::fclose(file);
    }

    // The dialog's way: nothing is opened for the output either.
    const ApplyResult result = recorder.run("\\\\.\\NUL", out, 1);
    EXPECT_EQ(result.status, ApplyStatus::Refused);
    EXPECT_EQ(result.reason, "it is not a file");
    expect_only({"Can't open \\\\.\\NUL!!!", MessageKind::Warning});
    EXPECT_EQ(entries(dir), 1u);
}

// The temporary file's name is longer than the output's: outputs whose full
// path Windows takes, and longer ones, are patched all the same. Only a file
// name longer than any file system takes is refused, before anything is made.
// The copy beside the search writes the input's every byte here, holes too:
// it starts only where the output's drive has room for the input's size.
TEST_F(ApplyFiles, RoomForACopyIsTheInputsSizeAgainstTheDrivesFreeSpace) {
    const std::string huge = dir.file("huge.bin");
    {
        // 8 TiB that take no room where the file system keeps holes; free space is less on any test machine.
        HANDLE handle =
            CreateFileA(huge.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        LARGE_INTEGER size{};
        size.QuadPart = LONGLONG{8} << 40;
        const bool grown = SetFilePointerEx(handle, size, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
        CloseHandle(handle);
        if (!grown) GTEST_SKIP() << "this file system takes no 8 TiB file";
    }
    FileSystem& files = system_file_system();
    for (const auto& [input, room] : {std::pair{in, true}, std::pair{huge, false}}) {
        std::FILE* from = files.open_read(input, true).file;
        ASSERT_NE(from, nullptr);
        EXPECT_EQ(files.room_for(from, out), room) << input;
        std::fclose(from);
    }
}

TEST_F(ApplyFiles, LongOutputPathsArePatched) {
    const std::string folder = dir.file(std::string(180 - dir.path().string().size() - 1, 'f'));
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const struct {
        std::size_t path, name;  // 0: from the other
    } cases[] = {{245, 0}, {247, 0}, {250, 0}, {255, 0}, {258, 0}, {259, 0}, {260, 0}, {300, 0}, {0, 255}};
    for (const auto& c : cases) {
        const std::string name = std::string(c.name != 0 ? c.name : c.path - folder.size() - 1, 'o');
        const std::string output = folder + "\\" + name;
        SCOPED_TRACE(output.size());
        Recorder run;
        const ApplyResult result = run.run(in, output, 1);
        ASSERT_EQ(result.status, ApplyStatus::Patched) << result.reason;
        // Read and removed by the long form, which takes any length.
        EXPECT_EQ(read_exact("\\\\?\\" + output), kPatched);
        EXPECT_EQ(entries(folder), 1u) << "the temporary file was left";
        ASSERT_TRUE(DeleteFileW((L"\\\\?\\" + utf8_to_shown(output)).c_str()));
    }
    Recorder run;
    const std::string too_long = folder + "\\" + std::string(256, 'o');
    const ApplyResult result = run.run(in, too_long, 1);
    EXPECT_EQ(result.status, ApplyStatus::Refused);
    EXPECT_NE(result.reason.find("too long"), std::string::npos) << result.reason;
    EXPECT_EQ(run.messages, only("Can't open " + too_long + "!!!", MessageKind::Warning));
    EXPECT_EQ(entries(folder), 0u);
}

}  // namespace
}  // namespace quendel::test
