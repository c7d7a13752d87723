// SPDX-License-Identifier: MIT
// The LHA codec on any bytes. The first byte picks the method, the next two
// the declared size, the rest is the packed stream: decoding may refuse it
// but must not read outside it (the sanitizers trap), run on without end or
// give other than the declared size. The same rest, packed as -lh5- and
// unpacked again, must come back unchanged.

#include <cstdint>
#include <vector>

#include "lzh/lzh.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

constexpr quendel::lzh::Method kMethods[] = {quendel::lzh::Method::Stored, quendel::lzh::Method::Lh4,
                                             quendel::lzh::Method::Lh5, quendel::lzh::Method::Lh6,
                                             quendel::lzh::Method::Lh7};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const quendel::lzh::Method method = kMethods[data[0] % 5];
    // Sizes up to 256 KiB, in steps that still reach the small ones.
    const std::size_t declared = (static_cast<std::size_t>(data[1]) << 8 | data[2]) << (data[0] / 5 % 3);
    const std::uint8_t* rest = data + 3;
    const std::size_t rest_size = size - 3;

    std::vector<std::uint8_t> out;
    const quendel::lzh::DecodeStatus status = quendel::lzh::decode(method, rest, rest_size, declared, out);
    require(status == quendel::lzh::DecodeStatus::Ok || status == quendel::lzh::DecodeStatus::Corrupt);
    require(status == quendel::lzh::DecodeStatus::Ok ? out.size() == declared : out.size() <= declared);

    const std::vector<std::uint8_t> packed = quendel::lzh::encode_lh5(rest, rest_size);
    std::vector<std::uint8_t> back;
    require(quendel::lzh::decode(quendel::lzh::Method::Lh5, packed.data(), packed.size(), rest_size, back) ==
            quendel::lzh::DecodeStatus::Ok);
    require(back == std::vector<std::uint8_t>(rest, rest + rest_size));
    return 0;
}
