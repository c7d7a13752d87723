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

}  // namespace quendel::test
