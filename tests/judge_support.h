// SPDX-License-Identifier: MIT
#pragma once
// What the tables judged by the board's own code share: a fixture that jlha
// plants where POST runs no code, and the checks the boot block makes before
// it unpacks the system BIOS.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/real_images_support.h"
#include "tests/test_support.h"

namespace quendel::test {

inline const std::filesystem::path kImages = QUENDEL_REAL_IMAGES;

/// A real image with the search routine planted in filler of its system BIOS.
struct Fixture {
    std::size_t header = 0;  ///< the planted module's header, where quendel-patch leaves it
    std::size_t offset = 0;  ///< the routine's offset in that module's unpacked data
    std::string facts;       ///< the planter's line, for messages
};

struct PlantOutcome {
    int status = -1;  ///< 0 made; 2 no -lh5- module, 3 does not fit, 4 no filler: no fixture to be had
    std::string message;
    Fixture fixture;
};

/// Why the planter cannot run on this machine (a reason to skip), or empty.
std::string planter_missing();

/// Plants the search routine of `image` into `fixture`, by jlha.
PlantOutcome plant_in_filler(const std::string& image, const std::string& fixture);

/// The module whose header is at `header`, or one with no name when there is none.
ChainModule module_at(const Bytes& image, std::size_t header);

/// A check the boot block makes before it unpacks the system BIOS.
enum class BootCheck {
    kModuleSum,   ///< the byte after the module's closing 0 byte is the module's 8-bit sum
    kImageSum,    ///< page+0xFFE of the decompression block's page: the sum of every byte before it
    kPageSum,     ///< page+0xFFF: the sum of the page's other bytes
    kTwoPageSum,  ///< page+0xFFF: the sum of the 8 KiB ending there (Award 6.00PG)
};

/// The checks `image` bears out around its system BIOS `module`; of the two
/// sums at page+0xFFF, the page's where both hold.
std::vector<BootCheck> boot_block_checks(const Bytes& image, const ChainModule& module);

/// Those of `checks` that do not hold on `image`, named one a line: empty when all hold.
std::string broken_checks(const std::vector<BootCheck>& checks, const Bytes& image, const ChainModule& module);

}  // namespace quendel::test
