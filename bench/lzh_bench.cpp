// SPDX-License-Identifier: MIT
// The LHA codec on the real images' modules: unpacking against liblhasa in
// the same rounds (the median of per-round time ratios), and packing every
// system BIOS module again, with its size against the image's own. And the
// CRC-16 against the byte-at-a-time table loop it replaced.

#include <benchmark/benchmark.h>
#include <lhasa.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "image/lha.h"
#include "lzh/lzh.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

struct Module {
    Bytes packed;
    std::size_t unpacked_size = 0;
    bool system = false;  ///< the image's largest, 64 KiB or more unpacked
};

std::vector<Module> load_modules() {
    std::vector<Module> modules;
    const std::filesystem::path folder = QUENDEL_REAL_IMAGES;
    if (!std::filesystem::is_directory(folder)) return modules;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".tsv") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::size_t largest = modules.size();
        for (const quendel::LhaModule& found : quendel::find_lha_modules({image.data(), image.size()}).modules) {
            if (found.method != "-lh5-") continue;
            Module module;
            module.packed.assign(image.begin() + static_cast<std::ptrdiff_t>(found.data_offset),
                                 image.begin() + static_cast<std::ptrdiff_t>(found.end));
            for (int i = 3; i >= 0; --i) {
                module.unpacked_size =
                    module.unpacked_size << 8 | image[found.offset + 11 + static_cast<std::size_t>(i)];
            }
            if (largest == modules.size() || module.unpacked_size > modules[largest].unpacked_size) {
                largest = modules.size();
            }
            modules.push_back(std::move(module));
        }
        if (largest < modules.size() && modules[largest].unpacked_size >= (64u << 10)) modules[largest].system = true;
    }
    return modules;
}

const std::vector<Module>& modules() {
    static const std::vector<Module> loaded = load_modules();
    return loaded;
}

struct Cursor {
    const Bytes* packed;
    std::size_t at;
};

std::size_t read_packed(void* buffer, std::size_t size, void* data) {
    Cursor& cursor = *static_cast<Cursor*>(data);
    const std::size_t n = std::min(size, cursor.packed->size() - cursor.at);
    std::memcpy(buffer, cursor.packed->data() + cursor.at, n);
    cursor.at += n;
    return n;
}

std::size_t lhasa_decode(const Module& module, Bytes& out) {
    char name[] = "-lh5-";
    Cursor cursor{&module.packed, 0};
    LHADecoder* decoder = lha_decoder_new(lha_decoder_for_name(name), read_packed, &cursor, module.unpacked_size);
    out.resize(module.unpacked_size);
    std::size_t total = 0;
    while (total < out.size()) {
        const std::size_t got = lha_decoder_read(decoder, out.data() + total, out.size() - total);
        if (got == 0) break;
        total += got;
    }
    lha_decoder_free(decoder);
    return total;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One round unpacks every module with both decoders, the first of them alternating.
void BM_DecodeAllModulesAgainstLhasa(benchmark::State& state) {
    if (modules().empty()) {
        state.SkipWithError("no real images");
        return;
    }
    Bytes out;
    std::vector<double> ratios;
    std::size_t bytes = 0;
    bool ours_first = true;
    for (auto _ : state) {
        double ours = 0;
        double lhasa = 0;
        for (int pass = 0; pass < 2; ++pass) {
            const Clock::time_point start = Clock::now();
            if ((pass == 0) == ours_first) {
                for (const Module& module : modules()) {
                    if (quendel::lzh::decode(quendel::lzh::Method::Lh5, module.packed.data(), module.packed.size(),
                                             module.unpacked_size, out) != quendel::lzh::DecodeStatus::Ok) {
                        state.SkipWithError("a module does not unpack");
                    }
                    benchmark::DoNotOptimize(out.data());
                }
                ours = seconds_since(start);
            } else {
                for (const Module& module : modules()) {
                    if (lhasa_decode(module, out) != module.unpacked_size) state.SkipWithError("lhasa stops early");
                    benchmark::DoNotOptimize(out.data());
                }
                lhasa = seconds_since(start);
            }
        }
        ours_first = !ours_first;
        ratios.push_back(lhasa / ours);
        state.SetIterationTime(ours);
        for (const Module& module : modules()) bytes += module.unpacked_size;
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["lhasa_time_over_ours_median"] = ratios[ratios.size() / 2];
    state.counters["modules"] = static_cast<double>(modules().size());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_PackSystemModules(benchmark::State& state) {
    if (modules().empty()) {
        state.SkipWithError("no real images");
        return;
    }
    std::vector<Bytes> unpacked;
    std::vector<const Module*> system;
    for (const Module& module : modules()) {
        if (!module.system) continue;
        system.push_back(&module);
        unpacked.emplace_back();
        quendel::lzh::decode(quendel::lzh::Method::Lh5, module.packed.data(), module.packed.size(),
                             module.unpacked_size, unpacked.back());
    }
    double worst = 0;
    std::size_t ours_total = 0;
    std::size_t original_total = 0;
    double slowest = 0;
    for (auto _ : state) {
        ours_total = original_total = 0;
        for (std::size_t i = 0; i < system.size(); ++i) {
            const Clock::time_point start = Clock::now();
            const Bytes packed = quendel::lzh::encode_lh5(unpacked[i].data(), unpacked[i].size());
            slowest = std::max(slowest, seconds_since(start));
            worst = std::max(worst, static_cast<double>(packed.size()) / static_cast<double>(system[i]->packed.size()));
            ours_total += packed.size();
            original_total += system[i]->packed.size();
        }
    }
    state.counters["modules"] = static_cast<double>(system.size());
    state.counters["size_ratio_overall"] = static_cast<double>(ours_total) / static_cast<double>(original_total);
    state.counters["size_ratio_worst"] = worst;
    state.counters["slowest_module_s"] = slowest;
}

// The CRC-16 as it was: one table, one byte a step.
std::uint16_t crc16_byte_table(const std::uint8_t* data, std::size_t size, std::uint16_t crc) {
    static const std::array<std::uint16_t, 256> table = [] {
        std::array<std::uint16_t, 256> made{};
        for (unsigned byte = 0; byte < 256; ++byte) {
            unsigned value = byte;
            for (int bit = 0; bit < 8; ++bit) value = (value & 1) != 0 ? (value >> 1) ^ 0xA001 : value >> 1;
            made[byte] = static_cast<std::uint16_t>(value);
        }
        return made;
    }();
    for (std::size_t i = 0; i < size; ++i) crc = static_cast<std::uint16_t>(table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

// One round takes the CRC of 256 KiB (a BIOS image's size) with both, the first of them alternating.
void BM_Crc16AgainstByteTable(benchmark::State& state) {
    Bytes buffer(256u << 10);
    std::mt19937 random(1);
    for (auto& byte : buffer) byte = static_cast<std::uint8_t>(random());
    constexpr int kPasses = 8;
    std::vector<double> ratios;
    bool ours_first = true;
    for (auto _ : state) {
        double ours = 0;
        double old = 0;
        std::uint16_t ours_crc = 0;
        std::uint16_t old_crc = 0;
        for (int pass = 0; pass < 2; ++pass) {
            const Clock::time_point start = Clock::now();
            if ((pass == 0) == ours_first) {
                for (int i = 0; i < kPasses; ++i) {
                    ours_crc = quendel::lzh::crc16(buffer.data(), buffer.size(), ours_crc);
                    benchmark::DoNotOptimize(ours_crc);
                }
                ours = seconds_since(start);
            } else {
                for (int i = 0; i < kPasses; ++i) {
                    old_crc = crc16_byte_table(buffer.data(), buffer.size(), old_crc);
                    benchmark::DoNotOptimize(old_crc);
                }
                old = seconds_since(start);
            }
        }
        if (ours_crc != old_crc) state.SkipWithError("the CRCs differ");
        ours_first = !ours_first;
        ratios.push_back(old / ours);
        state.SetIterationTime(ours / kPasses);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["old_time_over_ours_median"] = ratios[ratios.size() / 2];
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(buffer.size()));
}

BENCHMARK(BM_DecodeAllModulesAgainstLhasa)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackSystemModules)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Crc16AgainstByteTable)->UseManualTime()->Iterations(101)->Unit(benchmark::kMicrosecond);

}  // namespace
