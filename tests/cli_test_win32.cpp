// SPDX-License-Identifier: MIT
// quendel-patch with what only Windows has: device names.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quendel
