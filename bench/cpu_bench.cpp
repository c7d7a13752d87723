// SPDX-License-Identifier: MIT
// The probe's identification steps on the real processor, without the
// one-second clock measurement.

#include <benchmark/benchmark.h>

#include "cpu/cpu_probe.h"

namespace {

void BM_IdentifyProcessor(benchmark::State& state) {
    quendel::CpuOps& cpu = quendel::cpu_hardware();
    for (auto _ : state) {
        if (!quendel::cpu_has_cpuid(cpu)) state.SkipWithError("no CPUID");
        quendel::ProcessorInfo info;
        quendel::cpu_check_vendor(cpu, info);
        quendel::cpu_read_max_extended(cpu, info);
        quendel::cpu_read_brand(cpu, info);
        quendel::cpu_read_caches(cpu, info);
        benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(BM_IdentifyProcessor)->Unit(benchmark::kMicrosecond);

}  // namespace
