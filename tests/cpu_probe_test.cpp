// SPDX-License-Identifier: MIT
#include "cpu/cpu_probe.h"

#include <gtest/gtest.h>

#include "tests/fake_cpu.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace quendel {
namespace {

// Each TEST_F gets its own freshly built fake processor. Left untouched, it is an AMD part whose
// probe yields the figures the first test checks. Tests that need another shape change its fields
// before calling the probe.
class Probe : public ::testing::Test {
protected:
    test::FakeCpu cpu;
};

TEST_F(Probe, AmdProcessorFillsEveryField) {
    // The default fake offers every leaf the probe reads and has a time-stamp counter, so each
    // field should come out nonzero.
    const ProcessorInfo info = cpu_probe(cpu);
    EXPECT_TRUE(info.is_amd);
    EXPECT_STREQ(info.brand, "AMD Athlon(tm) Processor");
    EXPECT_EQ(info.speed_mhz, 1001u);  // 1000 MHz over the 1001 ms window
    EXPECT_EQ(info.l1_code_kb, 32u);
    EXPECT_EQ(info.l1_data_kb, 64u);
    EXPECT_EQ(info.l2_kb, 512u);
    const CpuPanelTexts panel = cpu_panel_texts(info);
    EXPECT_EQ(panel.brand, "AMD Athlon(tm) Processor");
    EXPECT_EQ(panel.speed, "1001 Mhz");
    EXPECT_EQ(panel.l1_code, "32 Kb");
    EXPECT_EQ(panel.l1_data, "64 Kb");
    EXPECT_EQ(panel.l2, "512 Kb");
}

// Each setup turns off one condition the probe needs. The loop then checks that the probe stops at
// once: no speed window is timed, and every field is left at zero or empty.
TEST_F(Probe, OtherVendorsAndNoIdFlagAskNothingMoreAndSpendNoTime) {
    const std::function<void(test::FakeCpu&)> setups[] = {
        [](test::FakeCpu& c) {
            c.vendor = {0, 0x756E6547, 0x6C65746E, 0x49656E69};
        },                                           // GenuineIntel
        [](test::FakeCpu& c) { c.vendor.ecx = 0; },  // "AuthenticAM\0"
        [](test::FakeCpu& c) { c.id_flag = false; },
    };
    for (std::size_t i = 0; i < std::size(setups); ++i) {
        test::FakeCpu fake;
        setups[i](fake);
        const ProcessorInfo info = cpu_probe(fake);
        EXPECT_FALSE(info.is_amd) << i;
        // The fake records each leaf it is asked for. With the ID flag present, only leaf 0, the
        // vendor, may be read. Without the flag, CPUID must not be executed at all.
        EXPECT_EQ(fake.leaves, fake.id_flag ? std::vector<std::uint32_t>{0} : std::vector<std::uint32_t>{}) << i;
        EXPECT_EQ(fake.clock_reads, 0) << i;
        EXPECT_STREQ(info.brand, "") << i;
        // The fields are unsigned, so a zero sum means every one of them is zero.
        EXPECT_EQ(info.speed_mhz + info.l1_code_kb + info.l1_data_kb + info.l2_kb, 0u) << i;
        const CpuPanelTexts panel = cpu_panel_texts(info);
        EXPECT_EQ(panel.brand, "Procesor not supported");
        EXPECT_EQ(panel.speed, "unknow Mhz");
        EXPECT_EQ(panel.l2, "unknow KB");
    }
}

TEST_F(Probe, NoLeafSixLeavesL2AtZero) {
    // With 0x80000005 as the highest extended leaf, leaf 0x80000006 must never be asked for. The
    // L1 sizes from leaf 0x80000005 are still read.
    cpu.max_extended = 0x80000005;
    const ProcessorInfo info = cpu_probe(cpu);
    EXPECT_EQ(info.l2_kb, 0u);
    EXPECT_EQ(std::count(cpu.leaves.begin(), cpu.leaves.end(), 0x80000006u), 0);
    EXPECT_EQ(info.l1_data_kb, 64u);
}

TEST_F(Probe, ExtendedLeavesAreReadOnlyWhereOffered) {
    struct Case {
        std::uint32_t max_extended;
        const char* brand;
        unsigned l1_code_kb, l1_data_kb, l2_kb;
    };
    const Case cases[] = {
        {0x80000008, "AMD Phenom(tm) 9550 Quad-Core Processor", 64, 32, 512},
        {0x80000006, "AMD Phenom(tm) 9550 Quad-Core Processor", 64, 32, 512},
        {0x80000005, "AMD Phenom(tm) 9550 Quad-Core Processor", 64, 32, 0},
        {0x80000004, "AMD Phenom(tm) 9550 Quad-Core Processor", 0, 0, 0},
        {0x80000003, "AMD Phenom(tm) 9550 Quad-Core Pr", 0, 0, 0},
        {0x80000002, "AMD Phenom(tm) 9", 0, 0, 0},
        {0x80000001, "", 0, 0, 0},
        {0x80000000, "", 0, 0, 0},
        {0x0000000D, "", 0, 0, 0},  // no extended leaves: 0x80000000 answers with a basic leaf
    };
    for (const Case& c : cases) {
        test::FakeCpu fake;
        fake.brand = "AMD Phenom(tm) 9550 Quad-Core Processor";
        // Here the code size comes from EDX and the data size from ECX, the reverse of the default
        // fake. Swapped values would show up as 32 and 64 trading places.
        fake.l1 = {0, 0, 32u << 24, 64u << 24};
        fake.max_extended = c.max_extended;
        const ProcessorInfo info = cpu_probe(fake);
        SCOPED_TRACE(testing::Message() << "highest extended leaf " << std::hex << c.max_extended);
        EXPECT_TRUE(info.is_amd);
        EXPECT_STREQ(info.brand, c.brand);
        EXPECT_EQ(info.l1_code_kb, c.l1_code_kb);
        EXPECT_EQ(info.l1_data_kb, c.l1_data_kb);
        EXPECT_EQ(info.l2_kb, c.l2_kb);
        EXPECT_EQ(info.speed_mhz, 1001u);
        // Leaf 0x80000000 is exempt because it is the query that reports the highest extended
        // leaf. Every leaf above it must be one the fake offers.
        for (std::uint32_t leaf : fake.leaves) {
            if (leaf > 0x80000000) {
                EXPECT_LE(leaf, c.max_extended) << std::hex << leaf;
            }
        }
        const CpuPanelTexts panel = cpu_panel_texts(info);
        EXPECT_EQ(panel.brand, c.brand);
        // An AMD part without leaf 0x80000006 still shows a number, "0 Kb", rather than the
        // "unknow" placeholder.
        EXPECT_EQ(panel.l2, std::to_string(c.l2_kb) + " Kb");
    }
}

TEST_F(Probe, BrandFillingAllBytesStaysFortyEightCharacters) {
    // Forty-eight bytes fill all three brand leaves with no zero byte. The stored brand therefore
    // needs room for a terminator beyond them.
    cpu.brand = std::string(48, 'X');
    const ProcessorInfo info = cpu_probe(cpu);
    EXPECT_EQ(std::strlen(info.brand), 48u);
    EXPECT_EQ(std::string(info.brand), std::string(48, 'X'));
}

TEST_F(Probe, SpeedIsTheCounterAdvanceInMillionsTruncated) {
    struct Case {
        std::uint64_t advance;
        std::uint32_t mhz;
    };
    const Case cases[] = {
        {1001000000, 1001},
        {999999999, 999},
        {4295291000, 4295},  // 4291 MHz over 1001 ms: beyond 32 bits
        {0, 0},
    };
    for (const Case& c : cases) {
        // For the 4295291000 case, the start plus the advance passes 2^64 and wraps to 323704. The
        // expected 4295 holds only if the advance is taken as an unsigned 64-bit difference and
        // then divided by a million with truncation.
        const std::uint64_t start = 0xFFFFFFFF00000000ull;  // near the counter's own wrap
        cpu.counter_script = {start, start + c.advance};
        EXPECT_EQ(cpu_measure_mhz(cpu), c.mhz) << c.advance;
    }
}

TEST_F(Probe, WindowIsTheFirstReadingPastOneThousandMilliseconds) {
    struct Case {
        std::uint32_t step_ms;
        std::uint32_t start;
        std::uint32_t mhz;  // at 1000 counts a microsecond: the window in ms
    };
    // The expected figure is the elapsed milliseconds at the first clock reading past 1000. With 1
    // ms steps that is 1001. With 10 ms steps it is 1010, because 1000 itself is not past. The
    // wrapping starts check that elapsed time survives the 32-bit clock passing zero.
    const Case cases[] = {
        {1, 5000, 1001},
        {10, 5000, 1010},
        {1, 0xFFFFFF00u, 1001},  // the millisecond counter wraps mid-window
        {10, 0xFFFFFFF0u, 1010},
    };
    for (const Case& c : cases) {
        test::FakeCpu fake;
        fake.step_ms = c.step_ms;
        fake.clock = c.start;
        EXPECT_EQ(cpu_measure_mhz(fake), c.mhz) << c.step_ms << " ms steps from " << c.start;
    }
}

TEST_F(Probe, NoTimeStampCounterMeansNoSpeedAndNoWait) {
    // Without a time-stamp counter, no clock is read and the speed stays 0. The cache leaves are
    // still read, as the L2 check shows.
    cpu.has_tsc = false;
    const ProcessorInfo info = cpu_probe(cpu);
    EXPECT_TRUE(info.is_amd);
    EXPECT_EQ(info.speed_mhz, 0u);
    EXPECT_EQ(cpu.clock_reads, 0);
    EXPECT_EQ(info.l2_kb, 512u);
}

}  // namespace
}  // namespace quendel
