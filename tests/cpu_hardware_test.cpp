// SPDX-License-Identifier: MIT
// The probe on the machine's own processor, against what the operating system
// reports and a CPUID reading of the compiler's own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "cpu/cpu_probe.h"
#include "tests/system_cpu_info.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace quendel {
namespace {

TEST(ProbeOnThisMachine, AgreesWithTheSystemAndAnIndependentCpuid) {
#if !(defined(__x86_64__) || defined(__i386__))
    GTEST_SKIP() << "not an x86 processor";
#else
    const test::SystemCpuInfo system = test::system_cpu_info();
    if (system.vendor.empty()) GTEST_SKIP() << "the system names no processor vendor";
    const ProcessorInfo info = cpu_probe(cpu_hardware());
    ASSERT_EQ(info.is_amd != 0, system.vendor == "AuthenticAMD");
    if (!info.is_amd) GTEST_SKIP() << "not an AMD processor: the rest of the probe does not run";

    // The brand against CPUID read here. Not against the system's model
    // name: virtual machines may show their guests a name of their own there.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    char brand[49] = {};
    for (unsigned i = 0; i < 3; ++i) {
        ASSERT_TRUE(__get_cpuid(0x80000002 + i, &eax, &ebx, &ecx, &edx));
        const unsigned words[4] = {eax, ebx, ecx, edx};
        std::memcpy(brand + 16 * i, words, 16);
    }
    EXPECT_STREQ(info.brand, brand);

    ASSERT_TRUE(__get_cpuid(0x80000005, &eax, &ebx, &ecx, &edx));
    EXPECT_EQ(info.l1_data_kb, ecx >> 24);
    EXPECT_EQ(info.l1_code_kb, edx >> 24);
    if (__get_cpuid_max(0x80000000, nullptr) >= 0x80000006) {
        ASSERT_TRUE(__get_cpuid(0x80000006, &eax, &ebx, &ecx, &edx));
        EXPECT_EQ(info.l2_kb, ecx >> 16);
        if (system.l2_kb != 0) {
            EXPECT_EQ(info.l2_kb, system.l2_kb);
        }
    }

    if (system.mhz == 0) GTEST_SKIP() << "the system reports no clock";
    const double expected = system.mhz * 1.001;  // measured over 1001 ms
    EXPECT_NEAR(info.speed_mhz, expected, expected * 0.03);
#endif
}

// The speed is counts per clock window: a clock in other units, or one that
// stands still, would make every figure wrong.
TEST(ProbeOnThisMachine, ClockCountsMilliseconds) {
    using std::chrono::steady_clock;
    CpuOps& hardware = cpu_hardware();
    const auto start = steady_clock::now();
    const std::uint32_t first = hardware.clock_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::uint32_t last = hardware.clock_ms();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - start).count();
    // Both clocks saw the same interval; allow for coarse ticks (up to 16 ms on Windows).
    EXPECT_NEAR(static_cast<double>(static_cast<std::int32_t>(last - first)), static_cast<double>(elapsed), 40.0);
}

}  // namespace
}  // namespace quendel
