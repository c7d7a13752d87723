// SPDX-License-Identifier: MIT
// Images no BIOS is, made to claim far more unpacked bytes than they hold,
// for bench/memory.sh to watch quendel-patch's peak memory and time on:
// small -lh5- archives by the hundred, each unpacking to 1 MiB, and single
// modules unpacking to 16 MiB. Each archive is a level 1 header with its sum
// and the CRC-16 of its unpacked data, the packed stream, and the 0 byte an
// Award image ends each archive with. Every stream is unpacked again here and
// compared, so a run that fails is the patcher's doing, not the image's.
// Usage: crafted_images FOLDER

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "lzh/lzh.h"
#include "patch/routines/routines.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMiB = 1u << 20;

struct Packed {
    Bytes stream;
    std::size_t unpacked_size = 0;
    std::uint16_t crc = 0;
};

void put(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "crafted_images: %s\n", why.c_str());
    std::exit(1);
}

Packed pack(const Bytes& data) {
    Packed packed{quendel::lzh::encode_lh5(data.data(), data.size()), data.size(),
                  quendel::lzh::crc16(data.data(), data.size())};
    Bytes back;
    if (quendel::lzh::decode(quendel::lzh::Method::Lh5, packed.stream.data(), packed.stream.size(), data.size(),
                             back) != quendel::lzh::DecodeStatus::Ok ||
        back != data) {
        fail("a packed stream does not unpack to its data");
    }
    return packed;
}

// Level 1 with no extended header: the 8-bit sum covers the header after its first two bytes.
void append_archive(Bytes& image, const std::string& name, const Packed& packed) {
    Bytes base = {'-', 'l', 'h', '5', '-'};
    put(base, static_cast<std::uint32_t>(packed.stream.size()), 4);
    put(base, static_cast<std::uint32_t>(packed.unpacked_size), 4);
    put(base, 0x2A3B0000, 4);  // a DOS date and time
    base.push_back(0x20);      // attribute
    base.push_back(1);         // level
    base.push_back(static_cast<std::uint8_t>(name.size()));
    base.insert(base.end(), name.begin(), name.end());
    put(base, packed.crc, 2);
    base.push_back('U');  // the packer's system
    put(base, 0, 2);      // no extended header
    std::uint8_t sum = 0;
    for (std::uint8_t byte : base) sum = static_cast<std::uint8_t>(sum + byte);
    image.push_back(static_cast<std::uint8_t>(base.size()));
    image.push_back(sum);
    image.insert(image.end(), base.begin(), base.end());
    image.insert(image.end(), packed.stream.begin(), packed.stream.end());
    image.push_back(0);
}

void put_routine(Bytes& bytes, std::size_t at) {
    std::copy(quendel::kSearchSignature.begin(), quendel::kSearchSignature.end(), bytes.begin() + at);
}

// The chain padded with free 0xFF bytes to `size`, the routine among them when `raw_routine`.
Bytes finish(Bytes chain, std::size_t size, bool raw_routine) {
    const std::size_t routine_at = chain.size() + 16;
    if (routine_at + quendel::kRoutineSize > size) fail("the modules do not fit the image");
    chain.resize(size, 0xFF);
    if (raw_routine) put_routine(chain, routine_at);
    return chain;
}

// 1 MiB of zeros with a few bytes that differ from module to module.
Bytes small_module_data(unsigned index) {
    Bytes data(kMiB, 0);
    data[0] = static_cast<std::uint8_t>(index);
    data[1] = static_cast<std::uint8_t>(index >> 8);
    data[data.size() / 2] = static_cast<std::uint8_t>(0x5A ^ index);
    data[data.size() - 1] = static_cast<std::uint8_t>(index * 7 + 1);
    return data;
}

std::string module_name(std::size_t index) {
    char name[16];
    std::snprintf(name, sizeof name, "m%05zu.rom", index);
    return name;
}

// Archives of the streams in turn: `count` of them, or for 0 as many as leave 4 KiB of `size` free.
Bytes many_modules(const std::vector<Packed>& streams, std::size_t size, std::size_t count, std::size_t& made) {
    Bytes chain;
    for (made = 0; count == 0 || made < count; ++made) {
        const std::size_t before = chain.size();
        append_archive(chain, module_name(made), streams[made % streams.size()]);
        if (count == 0 && chain.size() + 4096 > size) {
            chain.resize(before);
            break;
        }
    }
    return chain;
}

// 16 MiB that reads like code: a few words over and over with odd bytes between, the routine in the middle.
Bytes code_like_data() {
    static const char* const kWords[] = {"mov ", "ax, ", "bx ",  "call ", "jmp ",  "cache ",
                                         "int ", "15h ", "\r\n", "0FFh ", "push ", "pop "};
    Bytes data;
    data.reserve(16 * kMiB + 8);
    std::uint32_t state = 1;
    while (data.size() < 16 * kMiB) {
        state = state * 1103515245u + 12345u;
        const char* word = kWords[(state >> 16) % (sizeof kWords / sizeof kWords[0])];
        data.insert(data.end(), word, word + std::strlen(word));
        if ((state >> 8) % 5 == 0) data.push_back(static_cast<std::uint8_t>(state >> 24));
    }
    data.resize(16 * kMiB);
    put_routine(data, data.size() / 2);
    return data;
}

std::size_t routines_in(const Bytes& bytes) {
    std::size_t count = 0;
    const auto& routine = quendel::kSearchSignature;
    for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), routine.begin(), routine.end())) != bytes.end();
         ++at) {
        ++count;
    }
    return count;
}

void write(const std::string& folder, const char* name, const Bytes& image, std::size_t routines,
           const std::string& what) {
    if (routines_in(image) != routines) fail(std::string(name) + ": the routine lies in its bytes where none was put");
    const std::string path = folder + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) fail("cannot write " + path);
    std::printf("%s: %zu bytes, %s\n", name, image.size(), what.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: crafted_images FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];

    std::vector<Packed> small;
    for (unsigned i = 0; i < 200; ++i) small.push_back(pack(small_module_data(i)));
    std::size_t made = 0;
    Bytes image = finish(many_modules(small, 0, 200, made), 256u << 10, true);
    write(folder, "many-modules-256k.bin", image, 1,
          std::to_string(made) + " modules of 1 MiB unpacked, the routine in free space");
    image = finish(many_modules(small, 16 * kMiB, 0, made), 16 * kMiB, true);
    write(folder, "many-modules-16m.bin", image, 1,
          std::to_string(made) + " modules of 1 MiB unpacked, the routine in free space");

    Bytes chain;
    append_archive(chain, "original.tmp", pack(code_like_data()));
    write(folder, "one-big-module-32m.bin", finish(chain, 32 * kMiB, false), 0,
          "one module of 16 MiB unpacked, code-like, the routine inside");

    Bytes zeros(16 * kMiB, 0);
    put_routine(zeros, zeros.size() / 2);
    chain.clear();
    append_archive(chain, "original.tmp", pack(zeros));
    write(folder, "zeros-16m-in-128k.bin", finish(chain, 128u << 10, false), 0,
          "one module of 16 MiB of zeros unpacked, the routine inside");
    return 0;
}
