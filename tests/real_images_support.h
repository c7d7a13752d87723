// SPDX-License-Identifier: MIT
#pragma once
// What the real-image tests need to judge a repacked image without Quendel's
// own LHA code: a walk of the Award module chain, 8-bit sums, and Debian's
// lhasa as the unpacker.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace quendel::test {

/// One module of an image's LHA chain.
struct ChainModule {
    std::size_t header = 0;       ///< first byte of its header
    std::size_t end = 0;          ///< one past its last packed byte
    std::size_t trailer_end = 0;  ///< one past the bytes between it and the next header
    std::string name;             ///< cut at its first NUL
    std::string method;           ///< "-lh5-"
};

/// The chain that starts at the first level 0 or 1 header at or after `from`
/// that checks out. Award closes each module with a 0 byte, as an archive of
/// its own, and keeps the system BIOS's 8-bit sum right after that; the next
/// header follows. Empty when there is no header at all.
std::vector<ChainModule> walk_chain(const Bytes& image, std::size_t from = 0);

/// The chain, of those walked one after the other from the image's start,
/// that holds the module whose header is at `header`; empty when none does.
std::vector<ChainModule> chain_holding(const Bytes& image, std::size_t header);

/// First byte of the chain and one past its last (trailers included).
std::size_t chain_start(const std::vector<ChainModule>& chain);
std::size_t chain_end(const std::vector<ChainModule>& chain);

std::uint8_t sum8(const Bytes& bytes, std::size_t from, std::size_t to);

/// The module carries its 8-bit sum (header through packed data) after its closing 0 byte.
bool module_sum_holds(const Bytes& image, const ChainModule& module);

/// The next-to-last byte of the 4 KiB page that holds the decompression
/// block's banner, when the image has the banner.
std::optional<std::size_t> decompression_page_sum_at(const Bytes& image);

/// `name` found in one of the folders of PATH.
std::optional<std::string> find_on_path(const std::string& name);

/// Each module's header and packed data, one after the other, closed by a 0
/// byte: an archive lhasa reads as a whole.
Bytes archive_of(const Bytes& image, const std::vector<ChainModule>& modules);

/// Runs lhasa's test of every member of `archive`; empty when each of the
/// `members` unpacked with its CRC-16 right, else what lhasa said.
std::string lhasa_test(const std::string& lhasa, const TempDir& dir, const Bytes& archive, std::size_t members);

/// The data of the one module `module` of `image`, as lhasa unpacks it.
Bytes lhasa_unpack(const std::string& lhasa, const TempDir& dir, const Bytes& image, const ChainModule& module);

/// `key=value` words of one line.
std::map<std::string, std::string> parse_facts(const std::string& line);

/// Upper-case hex, two digits a byte, no spaces.
std::string hex_bytes(const Bytes& bytes);

/// `size` bytes of `actual` from `actual_at` against those of `expected` from
/// `expected_at`: empty when equal, else how many differ and the first.
std::string compare_bytes(const Bytes& expected, std::size_t expected_at, const Bytes& actual, std::size_t actual_at,
                          std::size_t size);

/// How many bytes of `[from, to)` are not 0xFF, and the first: empty when none.
std::string not_free(const Bytes& bytes, std::size_t from, std::size_t to);

/// A real image's file name as a test case's name: what GoogleTest allows, the rest as '_'.
std::string image_case_name(const ::testing::TestParamInfo<std::string>& info);

}  // namespace quendel::test
