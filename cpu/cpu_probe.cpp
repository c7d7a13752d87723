// SPDX-License-Identifier: MIT
#include "cpu/cpu_probe.h"

#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define QUENDEL_X86 1
#endif

#include "base/panel_placeholders.h"
#include "cpu/millisecond_clock.h"

namespace quendel {
namespace {

class Hardware final : public CpuOps {
public:
    bool id_flag_toggles() override {
#if defined(__x86_64__)
        std::uint64_t saved = 0, flipped = 0;
        // Stepping below the red zone: the compiler may keep locals there, and
        // the pushes would overwrite them.
        asm volatile(
            "sub $128, %%rsp\n\t"
            "pushfq\n\t"
            "popq %0\n\t"
            "movq %0, %1\n\t"
            "xorq $0x200000, %1\n\t"
            "pushq %1\n\t"
            "popfq\n\t"
            "pushfq\n\t"
            "popq %1\n\t"
            "pushq %0\n\t"
            "popfq\n\t"
            "add $128, %%rsp"
            : "=&r"(saved), "=&r"(flipped)
            :
            : "cc", "memory");
        return ((saved ^ flipped) & 0x200000) != 0;
#elif defined(__i386__)
        std::uint32_t saved = 0, flipped = 0;
        asm volatile(
            "pushfl\n\t"
            "popl %0\n\t"
            "movl %0, %1\n\t"
            "xorl $0x200000, %1\n\t"
            "pushl %1\n\t"
            "popfl\n\t"
            "pushfl\n\t"
            "popl %1\n\t"
            "pushl %0\n\t"
            "popfl"
            : "=&r"(saved), "=&r"(flipped)
            :
            : "cc", "memory");
        return ((saved ^ flipped) & 0x200000) != 0;
#else
        return false;
#endif
    }

    CpuidResult cpuid(std::uint32_t leaf) override {
        CpuidResult r;
#if QUENDEL_X86
        // EBX, ECX and EDX cleared first: some leaves read ECX as a sub-leaf.
        asm volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "b"(0), "c"(0), "d"(0));
#else
        (void)leaf;
#endif
        return r;
    }

    std::uint64_t rdtsc() override {
#if QUENDEL_X86
        return __rdtsc();
#else
        return 0;
#endif
    }

    std::uint32_t clock_ms() override {
        return millisecond_clock();
    }
};

constexpr std::uint32_t kVendorEbx = 0x68747541;   // "Auth"
constexpr std::uint32_t kVendorEdx = 0x69746E65;   // "enti"
constexpr std::uint32_t kVendorEcx = 0x444D4163;   // "cAMD"
constexpr std::uint32_t kTscFeatureBit = 1u << 4;  // leaf 1, EDX

CpuOps* g_ops = nullptr;

// Wrap-safe: a 32-bit counter's difference read as signed.
std::int32_t since(std::uint32_t later, std::uint32_t earlier) {
    return static_cast<std::int32_t>(later - earlier);
}

// A leaf beyond the highest extended one offered does not read as zeros: many
// processors answer with their highest basic leaf instead. Zeros stand in for
// it here, so the panel shows an empty brand and 0 Kb rather than stray data.
CpuidResult extended_leaf(CpuOps& cpu, const ProcessorInfo& info, std::uint32_t leaf) {
    return info.max_extended_leaf >= leaf ? cpu.cpuid(leaf) : CpuidResult{};
}

std::string format_count(const char* format, unsigned value) {
    char text[32];
    std::snprintf(text, sizeof text, format, static_cast<int>(value));
    return text;
}

}  // namespace

CpuOps& cpu_hardware() {
    static Hardware hardware;
    return hardware;
}

CpuOps& cpu_ops() {
    return g_ops != nullptr ? *g_ops : cpu_hardware();
}

void cpu_set_ops(CpuOps* ops) {
    g_ops = ops;
}

bool cpu_has_cpuid(CpuOps& cpu) {
    return cpu.id_flag_toggles();
}

void cpu_check_vendor(CpuOps& cpu, ProcessorInfo& info) {
    info.is_amd = 0;
    const CpuidResult r = cpu.cpuid(0);
    if (r.ebx != kVendorEbx || r.edx != kVendorEdx || r.ecx != kVendorEcx) return;
    info.is_amd = 1;
}

void cpu_read_max_extended(CpuOps& cpu, ProcessorInfo& info) {
    info.max_extended_leaf = cpu.cpuid(0x80000000).eax;
}

void cpu_read_brand(CpuOps& cpu, ProcessorInfo& info) {
    char* out = info.brand;
    for (std::uint32_t leaf = 0x80000002; leaf <= 0x80000004; ++leaf) {
        const CpuidResult r = extended_leaf(cpu, info, leaf);
        for (std::uint32_t word : {r.eax, r.ebx, r.ecx, r.edx}) {
            std::memcpy(out, &word, 4);
            out += 4;
        }
    }
    info.brand[48] = '\0';
}

void cpu_read_caches(CpuOps& cpu, ProcessorInfo& info) {
    const CpuidResult l1 = extended_leaf(cpu, info, 0x80000005);
    info.l1_data_kb = l1.ecx >> 24;
    info.l1_code_kb = l1.edx >> 24;
    info.l2_kb = extended_leaf(cpu, info, 0x80000006).ecx >> 16;
}

std::uint32_t cpu_measure_mhz(CpuOps& cpu) {
    // RDTSC faults on a processor without a time-stamp counter: no speed then.
    if ((cpu.cpuid(1).edx & kTscFeatureBit) == 0) return 0;

    const std::uint32_t t0 = cpu.clock_ms();
    std::uint32_t t1 = cpu.clock_ms();
    while (since(t1, t0) <= 1) t1 = cpu.clock_ms();  // start just after a tick
    cpu.cpuid(0);                                    // serialise
    const std::uint64_t c0 = cpu.rdtsc();
    while (since(cpu.clock_ms(), t1) <= 1000) {
    }
    cpu.cpuid(0);
    const std::uint64_t c1 = cpu.rdtsc();
    // The whole 64-bit advance: its low 32 bits wrap above about 4.29 GHz.
    return static_cast<std::uint32_t>((c1 - c0) / 1000000u);
}

ProcessorInfo cpu_probe(CpuOps& cpu) {
    ProcessorInfo info;
    if (!cpu_has_cpuid(cpu)) return info;
    cpu_check_vendor(cpu, info);
    if (info.is_amd != 1) return info;
    cpu_read_max_extended(cpu, info);
    cpu_read_brand(cpu, info);
    cpu_read_caches(cpu, info);
    info.speed_mhz = cpu_measure_mhz(cpu);
    return info;
}

CpuPanelTexts cpu_panel_texts(const ProcessorInfo& info) {
    if (info.is_amd == 0) return {kUnknownProcessor, kUnknownSpeed, kUnknownSize, kUnknownSize, kUnknownSize};
    return {info.brand, format_count("%d Mhz", info.speed_mhz), format_count("%d Kb", info.l1_code_kb),
            format_count("%d Kb", info.l1_data_kb), format_count("%d Kb", info.l2_kb)};
}

}  // namespace quendel
