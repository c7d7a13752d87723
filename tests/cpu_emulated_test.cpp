// The probe's AMD path with a real CPUID instruction on any x86-64 host:
// quendel-patch --cpu under qemu-user on emulated processor models, against
// the cpuid tool run on the same model and the kernel's clock figure.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/cpu_probe.h"
#include "tests/test_support.h"

namespace quendel {
namespace {

using test::shell_quoted;

const std::string kTool = QUENDEL_PATCH_PATH;
constexpr std::uint32_t kTscFeatureBit = 1u << 4;  // leaf 1, EDX

// A brand that fills all 48 bytes, so no zero byte ends it in the leaves.
constexpr const char* kFullBrand = "AMD Athlon(tm) XP 3200+ Barton Processor 2200MHz";

/// What the panel should show, as the model's flags mean it.
enum class Shows { Measured, NoSpeed, Placeholders };

struct Model {
    const char* name;
    std::string cpu;  ///< qemu's -cpu argument
    Shows shows;
    std::uint32_t xlevel;  ///< the highest extended leaf the flags leave; 0 for the model's own
    const char* brand;     ///< the brand the flags set; nullptr for the model's own
};

// An extended leaf past the highest offered answers with the highest basic
// leaf; level=1 makes that leaf 1, whose nonzero words would show in the panel
// were the probe to read such a leaf.
const Model kModels[] = {
    {"Epyc", "EPYC", Shows::Measured, 0, nullptr},
    {"EpycRome", "EPYC-Rome", Shows::Measured, 0, nullptr},
    {"EpycMilan", "EPYC-Milan", Shows::Measured, 0, nullptr},
    {"OpteronG5", "Opteron_G5", Shows::Measured, 0, nullptr},
    {"Phenom", "phenom", Shows::Measured, 0, nullptr},
    {"NoTimeStampCounter", "EPYC,-tsc", Shows::NoSpeed, 0, nullptr},
    {"NotAmd", "EPYC,vendor=GenuineIntel", Shows::Placeholders, 0, nullptr},
    {"OwnBrandFillingAllBytes", std::string("EPYC,model-id=") + kFullBrand, Shows::Measured, 0, kFullBrand},
    {"NoL2Leaf", "EPYC,xlevel=0x80000005", Shows::Measured, 0x80000005, nullptr},
    {"NoCacheLeaves", "EPYC,xlevel=0x80000004,level=1", Shows::Measured, 0x80000004, nullptr},
    {"BrandCutAfterTwoLeaves", "phenom,xlevel=0x80000003,level=1", Shows::Measured, 0x80000003, nullptr},
    {"NoBrandNorCacheLeaves", "EPYC,xlevel=0x80000001,level=1", Shows::Measured, 0x80000001, nullptr},
};

// Names the case by its -cpu argument in test listings.
void PrintTo(const Model& model, std::ostream* out) {
    *out << model.cpu;
}

/// Sub-leaf 0 of each leaf in the cpuid tool's raw dump. The tool dumps only
/// the leaves the processor offers, so a leaf missing here is one the probe
/// must not read.
class Dump {
public:
    explicit Dump(const std::string& text) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            unsigned leaf = 0, sub = 0;
            CpuidResult r;
            if (std::sscanf(line.c_str(), " 0x%x 0x%x: eax=0x%x ebx=0x%x ecx=0x%x edx=0x%x", &leaf, &sub, &r.eax,
                            &r.ebx, &r.ecx, &r.edx) == 6 &&
                sub == 0)
                leaves_.emplace(leaf, r);
        }
    }
    bool empty() const { return leaves_.empty(); }
    CpuidResult operator[](std::uint32_t leaf) const {
        const auto found = leaves_.find(leaf);
        return found == leaves_.end() ? CpuidResult{} : found->second;
    }

private:
    std::map<std::uint32_t, CpuidResult> leaves_;
};

std::string kb(std::uint32_t size) {
    return std::to_string(size) + " Kb";
}

/// The panel's lines as the dump says the probe must find them; the speed line
/// is left empty.
std::vector<std::string> panel_from(const Dump& dump) {
    const CpuidResult vendor = dump[0];
    if (vendor.ebx != 0x68747541 || vendor.edx != 0x69746E65 || vendor.ecx != 0x444D4163)
        return {"Procesor not supported", "Speed : unknow Mhz", "L1 Inst Cache: unknow KB", "L1 Data Cache: unknow KB",
                "L2 Cache unknow KB"};
    char brand[49] = {};
    for (std::uint32_t i = 0; i < 3; ++i) {
        const CpuidResult r = dump[0x80000002 + i];
        const std::uint32_t words[4] = {r.eax, r.ebx, r.ecx, r.edx};
        std::memcpy(brand + 16 * i, words, 16);
    }
    return {brand, "", "L1 Inst Cache: " + kb(dump[0x80000005].edx >> 24),
            "L1 Data Cache: " + kb(dump[0x80000005].ecx >> 24), "L2 Cache " + kb(dump[0x80000006].ecx >> 16)};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

/// How often the program asked for the time. qemu-user offers x86-64 programs
/// no vDSO, so every clock reading is a system call its -strace log names.
int clock_readings(const std::string& log_path) {
    std::ifstream log(log_path);
    int count = 0;
    for (std::string line; std::getline(log, line);) count += line.find(" clock_gettime(") != std::string::npos;
    return count;
}

/// The time-stamp counter's rate as the kernel knows it, in MHz.
struct KernelClock {
    double low = 0, high = 0;
    std::string source;
};

// The probe's window is at least 1001 ms, and a busy machine can only stretch
// it (a preemption between the closing clock reading and the counter read).
constexpr double kBelow = 0.98, kAbove = 1.10;

KernelClock kernel_clock() {
    // With a frequency driver, "cpu MHz" is the current clock, not the
    // counter's rate; the counter runs at the nominal clock, within the
    // driver's range.
    std::ifstream low_khz("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_min_freq");
    std::ifstream high_khz("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    double low = 0, high = 0;
    if (low_khz >> low && high_khz >> high && low > 0 && high >= low)
        return {low / 1000 * kBelow, high / 1000 * 1.001 * kAbove, "the frequency driver's range"};
    // Without one, it is the kernel's calibration of the counter.
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("cpu MHz", 0) != 0) continue;
        const double mhz = std::stod(line.substr(line.find(':') + 1)) * 1.001;
        return {mhz * kBelow, mhz * kAbove, "/proc/cpuinfo: " + line};
    }
    return {};
}

class Emulated : public ::testing::TestWithParam<Model> {
protected:
    void SetUp() override {
#if !defined(__x86_64__)
        GTEST_SKIP() << "quendel-patch is not an x86-64 program here; qemu-x86_64 cannot run it";
#endif
#ifdef QUENDEL_PATCH_SANITIZED
        GTEST_SKIP() << "quendel-patch is built with AddressSanitizer, whose shadow memory qemu-user cannot "
                        "reserve; the build without sanitizers runs these";
#endif
        if (test::run_command("command -v qemu-x86_64").status != 0)
            GTEST_SKIP() << "qemu-x86_64 is not installed (scripts/install-deps.sh test installs qemu-user)";
        const test::CommandResult probe = test::run_command("qemu-x86_64 /bin/true");
        if (probe.status != 0) GTEST_SKIP() << "qemu-x86_64 cannot run programs here: " << probe.err;
        cpuid_ = test::run_command("command -v cpuid").out;
        while (!cpuid_.empty() && cpuid_.back() == '\n') cpuid_.pop_back();
        ASSERT_FALSE(cpuid_.empty()) << "the cpuid tool is missing (scripts/install-deps.sh test installs it)";
    }

    std::string qemu(const std::string& options, const std::string& program) const {
        return "qemu-x86_64 " + options + " -cpu " + shell_quoted(GetParam().cpu) + " " + shell_quoted(program);
    }

    std::string cpuid_;
    test::TempDir dir_;
};

TEST_P(Emulated, PanelAgreesWithCpuidAndTheKernelClock) {
    const Model& model = GetParam();
    const test::CommandResult raw = test::run_command(qemu("", cpuid_) + " -1 -r");
    ASSERT_EQ(raw.status, 0) << raw.err;
    const Dump dump(raw.out);
    ASSERT_FALSE(dump.empty()) << raw.out;

    // The model and its flags are what the case is about.
    const std::vector<std::string> expected = panel_from(dump);
    ASSERT_EQ(expected[0] == "Procesor not supported", model.shows == Shows::Placeholders) << expected[0];
    if (model.shows != Shows::Placeholders) {
        ASSERT_EQ((dump[1].edx & kTscFeatureBit) == 0, model.shows == Shows::NoSpeed);
    }
    if (model.xlevel != 0) {
        ASSERT_EQ(dump[0x80000000].eax, model.xlevel);
    }
    if (model.brand != nullptr) {
        ASSERT_EQ(expected[0], model.brand);
    }

    const std::string log = dir_.file("strace");
    const test::CommandResult run = test::run_command(qemu("-strace -D " + shell_quoted(log), kTool) + " --cpu");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> panel = lines_of(run.out);
    ASSERT_EQ(panel.size(), 5u) << run.out;
    for (std::size_t i : {0, 2, 3, 4}) EXPECT_EQ(panel[i], expected[i]);

    // Counted in every case, so the zero counts below are not for want of a log.
    const int readings = clock_readings(log);
    switch (model.shows) {
        case Shows::Placeholders:
            EXPECT_EQ(panel[1], expected[1]);
            EXPECT_EQ(readings, 0) << "no time spent on another vendor's processor";
            break;
        case Shows::NoSpeed:
            EXPECT_EQ(panel[1], "Speed : 0 Mhz");
            EXPECT_EQ(readings, 0) << "no time spent measuring without a time-stamp counter";
            break;
        case Shows::Measured: {
            unsigned mhz = 0;
            ASSERT_EQ(std::sscanf(panel[1].c_str(), "Speed : %u Mhz", &mhz), 1) << panel[1];
            EXPECT_EQ(panel[1], "Speed : " + std::to_string(mhz) + " Mhz");
            EXPECT_GT(readings, 2) << "the one-second window is timed with the clock";
            const KernelClock kernel = kernel_clock();
            ASSERT_FALSE(kernel.source.empty()) << "the kernel reports no clock";
            EXPECT_GE(mhz, kernel.low) << kernel.source;
            EXPECT_LE(mhz, kernel.high) << kernel.source;
            break;
        }
    }
    std::printf("%s: %s | %s | %s | %s | %s\n", model.cpu.c_str(), panel[0].c_str(), panel[1].c_str(), panel[2].c_str(),
                panel[3].c_str(), panel[4].c_str());
}

INSTANTIATE_TEST_SUITE_P(Models, Emulated, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<Model>& info) { return info.param.name; });

}  // namespace
}  // namespace quendel
