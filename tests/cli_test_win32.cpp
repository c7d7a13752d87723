// SPDX-License-Identifier: MIT
// quendel-patch with what only Windows has: device names, names in UTF-16,
// closed standard handles, console events.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "base/utf16.h"
#include "base/worker.h"
#include "cli/console.h"
#include "files/win32/newer_windows.h"
#include "tests/cli_fixture.h"
#include "tests/test_support.h"
#include "tests/test_support_win32.h"

namespace quendel {
namespace {

using test::Bytes;
using test::Cli;
using test::filler;
using test::read_exact;
using test::shell_quoted;
using test::tool;
using test::write_exact;

// \\.\NUL is a device: written directly, never replaced or removed.
TEST_F(Cli, DeviceNameTakesTheImageDirectly) {
    auto r = tool("-d 2/5 " + shell_quoted(in) + " \\\\.\\NUL");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Patch applied\nRoutine replaced at offset 0x1234\n");

    test::write_file(in, filler(3000));
    r = tool("-d 2/5 " + shell_quoted(in) + " \\\\.\\NUL");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "quendel-patch: Sorry, i don't know how to apply patch to this file\nquendel-patch: The routine is "
              "not in the raw bytes, and the image holds no LHA module to look into: its layout is not one "
              "Quendel knows\n");
}

const Bytes kPatched = test::concat({filler(0x1234), test::replacement_with(7, 9), filler(500), test::signature()});

// Windows hands programs the ANSI code page's look-alikes of what it lacks
// ("l" for "Å"): the names must arrive as they were typed.
TEST_F(Cli, NamesOutsideTheAnsiCodePageReachExactlyTheirFiles) {
    const std::string folder = dir.path().string() + "\\";
    const struct {
        std::string in, out, in_look_alike, out_look_alike;
    } cases[] = {
        {"\xC3\xBC.bin", "bios-\xC5\x82.bin", "", "bios-l.bin"},
        {"\xC4\x81.bin", "\xC5\xBC.bin", "a.bin", "z.bin"},
        {"\xD0\xBE\xD0\xB1\xD1\x80\xD0\xB0\xD0\xB7.bin", "\xE5\x9B\xBE.bin", "", ""},
        {"\xF0\x9F\x98\x80.bin", "\xF0\x9D\x92\xAA.bin", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        write_exact(folder + c.in, image);
        if (!c.in_look_alike.empty()) write_exact(folder + c.in_look_alike, filler(3000, 7));
        if (!c.out_look_alike.empty()) write_exact(folder + c.out_look_alike, filler(10));
        auto r = tool("-d 2/5 " + shell_quoted(folder + c.in) + " " + shell_quoted(folder + c.out));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Patch applied\nRoutine replaced at offset 0x1234\n");
        EXPECT_EQ(read_exact(folder + c.out), kPatched);
        if (!c.in_look_alike.empty()) {
            EXPECT_EQ(read_exact(folder + c.in_look_alike), filler(3000, 7));
        }
        if (!c.out_look_alike.empty()) {
            EXPECT_EQ(read_exact(folder + c.out_look_alike), filler(10));
        }
        // Printed as given, in UTF-8.
        r = tool("--check " + shell_quoted(folder + c.out));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), folder + c.out + ": search routine at 0x143e");
    }
}

TEST_F(Cli, AMissingNameIsNeverTakenForItsLookAlike) {
    write_exact(dir.file("a.bin"), image);
    write_exact(dir.file("l.bin"), filler(10));
    const std::string missing = dir.path().string() + "\\\xC4\x81.bin";
    const std::string output = dir.path().string() + "\\\xC5\x82.bin";
    const std::string cant_open = "quendel-patch: Can't open " + missing + "!!! (No such file or directory)\n";
    const struct {
        std::string args;
    } cases[] = {
        {"--check " + shell_quoted(missing)},
        {"-d 1/2 " + shell_quoted(missing) + " " + shell_quoted(output)},
    };
    const auto before = test::snapshot(dir.path().string());
    for (const auto& c : cases) {
        const auto r = tool(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err, cant_open) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(test::snapshot(dir.path().string()), before) << c.args;
    }
}

// quendel-patch started directly, with no shell between: the standard handle
// `closed` (0 input, 1 output, -1 none) is `value`, the others an empty input
// and files.
test::CommandResult run_direct(const std::string& args, int closed = -1, HANDLE value = nullptr) {
    return test::run_process(utf8_to_shown(test::kTool).c_str(), shell_quoted(test::kTool) + " " + args, closed, value);
}

// A surrogate without its partner has no UTF-8 form: no file could be named
// exactly, so nothing is opened. (cmd.exe would not pass one on.)
TEST_F(Cli, AnArgumentWithALoneSurrogateIsRefused) {
    const std::string lone = "\xED\xA0\x80";  // U+D800 on its way through the command line
    const std::string folder = dir.path().string() + "\\";
    const struct {
        std::string args;
        int index;
    } cases[] = {
        {"-d 2/5 " + shell_quoted(in) + " " + shell_quoted(folder + "out" + lone + ".bin"), 4},
        {"--check " + shell_quoted(folder + lone + ".bin"), 2},
        {"-d " + lone + " " + shell_quoted(in) + " " + shell_quoted(out), 2},
    };
    const auto before = test::snapshot(dir.path().string());
    for (const auto& c : cases) {
        const auto r = run_direct(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err, "quendel-patch: argument " + std::to_string(c.index) +
                             " holds characters that cannot be used exactly\n")
            << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(test::snapshot(dir.path().string()), before) << c.args;
    }
}

// As a file name a DOS device name would reach the device: a serial port, a
// printer, nowhere at all. It is refused, in any folder, with any extension.
TEST_F(Cli, DeviceNamesAreRefusedAsInputAndOutput) {
    const std::string folder = dir.path().string() + "\\";
    const struct {
        std::string args, name, device;
    } cases[] = {
        {"-d 2/5 " + shell_quoted(in) + " nul.txt", "nul.txt", "NUL"},
        {"-d 2/5 " + shell_quoted(in) + " NUL", "NUL", "NUL"},
        {"-d 2/5 " + shell_quoted(in) + " aux.bin", "aux.bin", "AUX"},
        {"-d 2/5 " + shell_quoted(in) + " con", "con", "CON"},
        {"-d 2/5 " + shell_quoted(in) + " com1.bin", "com1.bin", "COM1"},
        {"-d 2/5 " + shell_quoted(in) + " " + shell_quoted(folder + "Lpt2 .txt"), folder + "Lpt2 .txt", "LPT2"},
        {"-d 2/5 prn.bin " + shell_quoted(out), "prn.bin", "PRN"},
        {"-d 2/5 " + shell_quoted(folder + "nul.bin") + " " + shell_quoted(out), folder + "nul.bin", "NUL"},
        {"--check com3", "com3", "COM3"},
        {"--check " + shell_quoted(folder + "aux.bin.gz"), folder + "aux.bin.gz", "AUX"},
    };
    const auto before = test::snapshot(dir.path().string());
    for (const auto& c : cases) {
        const auto r = tool(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err, "quendel-patch: Can't open " + c.name + "!!! (it is the device name " + c.device +
                             ": write \\\\.\\" + c.device + " to mean the device)\n")
            << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(test::snapshot(dir.path().string()), before) << c.args;
    }
}

// Started without a standard handle, the program must neither read nor write
// whatever file comes to hold that handle's place, and "-" says it is closed.
TEST_F(Cli, ClosedStandardHandlesAreSaidToBeClosed) {
    const struct {
        const char* what;
        HANDLE value;
    } absent[] = {
        {"no handle", nullptr},
        {"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE},
        {"a handle the program does not have", reinterpret_cast<HANDLE>(std::intptr_t{0x7FF0})},
    };
    const struct {
        int closed;
        std::string args;
        int status;
        std::string err;
        bool patched;  // `out` holds the patched image
    } cases[] = {
        {0, "-d 2/5 - " + shell_quoted(out), 2, "quendel-patch: Can't open -!!! (standard input is closed)\n", false},
        {0, "--check -", 2, "quendel-patch: Can't open -!!! (standard input is closed)\n", false},
        {0, "-d 2/5 " + shell_quoted(in) + " " + shell_quoted(out), 0, "", true},
        {1, "-d 2/5 " + shell_quoted(in) + " -", 2, "quendel-patch: Can't open -!!! (standard output is closed)\n",
         false},
        // The output is no standard stream: the lines meant for standard output are lost.
        {1, "-d 2/5 " + shell_quoted(in) + " " + shell_quoted(out), 0, "", true},
    };
    for (const auto& a : absent) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << a.what << ": " << c.args);
            std::filesystem::remove(out);
            const auto r = run_direct(c.args, c.closed, a.value);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.err, c.err);
            if (c.patched) {
                EXPECT_EQ(read_exact(out), kPatched);
            } else {
                EXPECT_FALSE(std::filesystem::exists(out));
            }
            if (c.closed == 0) {
                EXPECT_EQ(r.out, c.patched ? "Patch applied\nRoutine replaced at offset 0x1234\n" : "");
            }
        }
    }
}

// Ctrl-C while the program waits in a read from a pipe: the flag rises, and
// the read ends at once where Windows can cancel it (Vista and later). On
// Windows XP it ends when the program feeding the pipe does.
TEST(CliConsole, CtrlCRaisesTheFlagAndEndsAWaitingRead) {
    for (const bool xp : {false, true}) {
        SCOPED_TRACE(xp ? "without CancelSynchronousIo" : "with CancelSynchronousIo");
        hide_newer_kernel32_functions(xp);
        const std::atomic<int>* flag = catch_interrupts();
        HANDLE read_end = nullptr, write_end = nullptr;
        ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
        int seen = 0;
        std::atomic<bool> returned{false};
        Worker ctrl_c;
        ASSERT_TRUE(ctrl_c.start([&] {
            // An event before the read has begun cancels nothing: Ctrl-C again
            // until the read has ended, up to about ten seconds. Without
            // CancelSynchronousIo one event must do.
            for (int tries = 0; tries < 500 && !returned; ++tries) {
                console_event(CTRL_C_EVENT);
                seen = *flag;
                if (xp) break;
                Sleep(20);
            }
            CloseHandle(write_end);  // the feeding program ends
        }));
        char byte = 0;
        DWORD got = 0;
        const BOOL read = ReadFile(read_end, &byte, 1, &got, nullptr);
        const DWORD error = GetLastError();
        returned = true;
        ASSERT_TRUE(ctrl_c.wait_for(INFINITE));
        CloseHandle(read_end);
        hide_newer_kernel32_functions(false);
        EXPECT_EQ(seen, SIGINT);
        EXPECT_FALSE(read);
        EXPECT_EQ(error, xp ? DWORD{ERROR_BROKEN_PIPE} : DWORD{ERROR_OPERATION_ABORTED});
    }
}

}  // namespace
}  // namespace quendel
