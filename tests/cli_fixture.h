// SPDX-License-Identifier: MIT
#pragma once
// quendel-patch as scripts run it: the program, and a folder with an image.

#include <gtest/gtest.h>

#include <string>

#include "tests/test_support.h"

namespace quendel::test {

inline const std::string kTool = QUENDEL_PATCH_PATH;

inline CommandResult tool(const std::string& args) {
    return run_command(shell_quoted(kTool) + " " + args);
}

class Cli : public ::testing::Test {
protected:
    TempDir dir;
    std::string in = dir.file("in.bin"), out = dir.file("out.bin");
    const Bytes image = concat({filler(0x1234), signature(), filler(500), signature()});
    void SetUp() override { write_file(in, image); }
};

}  // namespace quendel::test
