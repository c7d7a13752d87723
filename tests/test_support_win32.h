// SPDX-License-Identifier: MIT
#pragma once
// Windows only: files by their exact UTF-8 names, past the ANSI code page the
// C++ streams take names in.

#include <optional>
#include <string>

#include "tests/test_support.h"

namespace quendel::test {

void write_exact(const std::string& name, const Bytes& bytes);
/// Nothing when there is no such file.
std::optional<Bytes> read_exact(const std::string& name);

/// Runs `line` (`program`, or the program it names first when nullptr), with
/// an empty input and its output streams captured. Standard stream `replaced`
/// (0 or 1; -1 for none) is given `handle` instead, closed or foreign.
CommandResult run_process(const wchar_t* program, const std::string& line, int replaced = -1, void* handle = nullptr);

}  // namespace quendel::test
