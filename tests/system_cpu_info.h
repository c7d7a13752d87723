// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace quendel::test {

/// What the operating system says about the first processor, to hold the
/// probe against. Empty or zero where the system says nothing.
struct SystemCpuInfo {
    std::string vendor;
    double mhz = 0;
    unsigned l2_kb = 0;  ///< only where the system reports the L2 size
};

SystemCpuInfo system_cpu_info();

}  // namespace quendel::test
