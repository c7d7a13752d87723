// SPDX-License-Identifier: MIT
// quendel-patch with what only Windows has: device names, console events.

#include <windows.h>

#include <gtest/gtest.h>

#include <csignal>

#include "cli/console.h"
#include "patch/newer_windows.h"
#include "patch/worker.h"
#include "tests/cli_fixture.h"
#include "tests/test_support.h"

namespace quendel {
namespace {

using test::Cli;
using test::filler;
using test::shell_quoted;
using test::tool;

// NUL is a device: written directly, never replaced or removed.
TEST_F(Cli, DeviceNameTakesTheImageDirectly) {
    auto r = tool("-d 2/5 " + shell_quoted(in) + " NUL");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Patch applied\nRoutine replaced at offset 0x1234\n");

    test::write_file(in, filler(3000));
    r = tool("-d 2/5 " + shell_quoted(in) + " NUL");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quendel-patch: Sorry, i don't know how to apply patch to this file\n");
}

// Ctrl-C while the program waits in a read from a pipe: the flag rises, and
// the read ends at once where Windows can cancel it (Vista and later). On
// Windows XP it ends when the program feeding the pipe does.
TEST(CliConsole, CtrlCRaisesTheFlagAndEndsAWaitingRead) {
    for (const bool xp : {false, true}) {
        SCOPED_TRACE(xp ? "without CancelSynchronousIo" : "with CancelSynchronousIo");
        hide_newer_kernel32_functions(xp);
        const volatile std::sig_atomic_t* flag = catch_interrupts();
        HANDLE read_end = nullptr, write_end = nullptr;
        ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
        std::sig_atomic_t seen = 0;
        Worker ctrl_c;
        ASSERT_TRUE(ctrl_c.start([&] {
            Sleep(200);
            console_event(CTRL_C_EVENT);
            seen = *flag;
            Sleep(200);
            CloseHandle(write_end);  // the feeding program ends
        }));
        char byte = 0;
        DWORD got = 0;
        const BOOL read = ReadFile(read_end, &byte, 1, &got, nullptr);
        const DWORD error = GetLastError();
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
