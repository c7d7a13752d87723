// SPDX-License-Identifier: MIT
// The LHA codec against lhasa, Debian's LHA decoder: our decoder must give
// what lhasa gives on every module of the real images, lhasa must unpack
// whatever our encoder writes, and no stream may make the decoder read
// outside its input or run on without end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "image/lha.h"
#include "lzh/lzh.h"
#include "tests/lha_images.h"
#include "tests/lzh_archive.h"
#include "tests/test_support.h"

namespace quendel::lzh {
namespace {

using test::Bits;
using test::Bytes;

// Skip message shared by every test that needs the lha command and does not find it on the path.
constexpr const char* kNoLhasa = "lhasa's lha is not installed";

// Asks the shell once whether an `lha` command exists. The static keeps the answer, so later tests
// in the same run never start another shell for it.
bool lhasa_installed() {
    static const bool installed = test::run_command("command -v lha >/dev/null 2>&1").status == 0;
    return installed;
}

// Exit status and captured standard output of one lha run. The status starts at -1 so that a
// default result never reads as success.
struct LhasaResult {
    int status = -1;
    Bytes bytes;
};

/// What `lha -pq` prints for the archive's members, and its exit status (0 when every CRC-16 matched).
LhasaResult lhasa_unpack(const Bytes& archive) {
    // The archive is written to a file in a fresh temporary directory because lha takes archives
    // by path. The members' bytes come back through the command's standard output.
    test::TempDir dir;
    const std::string path = dir.file("modules.lzh");
    test::write_file(path, archive);
    // The path goes through the shell, so it is quoted first.
    const test::CommandResult result = test::run_command("lha -pq " + test::shell_quoted(path));
    return {result.status, Bytes(result.out.begin(), result.out.end())};
}

// Wraps a bare packed stream in a one-member level 0 archive, so lha can unpack a stream that
// never had a header of its own. The CRC-16 of `unpacked` goes in that header for lha to check.
LhasaResult lhasa_unpack(const char* method, const Bytes& packed, const Bytes& unpacked) {
    return lhasa_unpack(test::lha_archive(method, packed, unpacked));
}

// Deterministic noise: the fixed seed gives the same bytes on every run, and each byte is the low
// 8 bits of one 32-bit draw.
Bytes random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

/// Words drawn from a small vocabulary: text-like, with matches of every length and distance.
Bytes text(std::size_t size) {
    static const char* const kWords[] = {"the ",   "cache ",  "divider ", "BIOS ",   "module ", "of ",  "Athlon ",
                                         "board ", "packed ", "LHA ",     "header ", "CRC ",    "\r\n", "ratio ",
                                         "L2 ",    "clock ",  "a ",       "setup ",  "image ",  "boot "};
    // The seed is 11 whatever the size, so text(3000) is exactly the first 3000 bytes of
    // text(40000). far_repeats builds long matches on that overlap.
    std::mt19937 random(11);
    std::string out;
    while (out.size() < size) out += kWords[random() % (sizeof kWords / sizeof kWords[0])];
    // Cuts the last word off wherever `size` falls, so the length is exact.
    out.resize(size);
    return Bytes(out.begin(), out.end());
}

// Concatenates `times` copies of `part`; repeated(ramp, 300) is 76800 bytes.
Bytes repeated(const Bytes& part, std::size_t times) {
    Bytes out;
    for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(LzhCrc16, MatchesTheCheckValueAndChains) {
    const Bytes digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc16(digits.data(), digits.size()), 0xBB3D);  // CRC-16/ARC's published check value
    // A thousand bytes checked against the bit-by-bit CRC that the archive header uses, so both
    // agree on data the check value does not cover.
    const Bytes noise = random_bytes(1000, 3);
    EXPECT_EQ(crc16(noise.data(), noise.size()), test::lha_crc_bitwise(noise));
    // Chaining: the CRC of the first 400 bytes, passed as the start value for the other 600, must
    // equal the CRC of all 1000. So crc16 carries nothing between calls except its return value.
    const std::uint16_t head = crc16(noise.data(), 400);
    EXPECT_EQ(crc16(noise.data() + 400, 600, head), crc16(noise.data(), noise.size()));
    // An empty input with a null pointer must give back the start value 0.
    EXPECT_EQ(crc16(nullptr, 0), 0);
}

/// CRC-16 one bit at a time from `crc`: the reference for the eight-byte steps and their tail.
std::uint16_t bitwise_crc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc) {
    // The same loop as lha_crc_bitwise, but over a pointer and from a given start value, so
    // offsets and chained starts can be checked. Each byte is XORed into the low byte and then
    // shifted out one bit at a time, folding in 0xA001 whenever a 1 leaves.
    for (std::size_t i = 0; i < size; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

// Every length from none to five steps and a tail, at every alignment, from
// starting values whose high byte matters too.
TEST(LzhCrc16, MatchesABitwiseCrcAtEveryLengthOffsetAndStart) {
    // 48 bytes cover the farthest read of the loops below: offset 7 plus length 40 ends at byte
    // 47.
    const Bytes buffer = random_bytes(48, 5);
    // Starts with high bits set check that the high byte is carried correctly through every step,
    // not only the low byte.
    for (const std::uint16_t start : {0x0000, 0xFFFF, 0x1234, 0x8001, 0x00A5}) {
        // Offsets 0 to 7 start the data at every alignment relative to an eight-byte step.
        for (std::size_t offset = 0; offset < 8; ++offset) {
            for (std::size_t length = 0; length <= 40; ++length) {
                const std::uint8_t* data = buffer.data() + offset;
                EXPECT_EQ(crc16(data, length, start), bitwise_crc16(data, length, start))
                    << "start " << test::hex(start, 4) << ", offset " << offset << ", length " << length;
            }
        }
    }
}

// One row of the id table. `known` says whether method_from_id should accept `id`, and `method` is
// the value it should give; rows with `known` false leave `method` unchecked.
struct MethodRow {
    const char* id;
    bool known;
    Method method;
};

class LzhMethodIds : public testing::TestWithParam<MethodRow> {};

TEST_P(LzhMethodIds, NamesTheMethodsThisCodecUnpacks) {
    const MethodRow& row = GetParam();
    // Set before the call so the variable holds a value whatever method_from_id does with it on
    // failure. Only known rows compare it.
    Method method = Method::Stored;
    EXPECT_EQ(method_from_id(row.id, method), row.known);
    if (row.known) {
        EXPECT_EQ(method, row.method);
        // The round trip must give back the very same spelling, dashes included.
        EXPECT_STREQ(method_id(method), row.id);
    }
}

// "-LH5-" differs from a known id only in case, so ids must match case-sensitively.
INSTANTIATE_TEST_SUITE_P(Ids, LzhMethodIds,
                         testing::Values(MethodRow{"-lh0-", true, Method::Stored},
                                         MethodRow{"-lh4-", true, Method::Lh4}, MethodRow{"-lh5-", true, Method::Lh5},
                                         MethodRow{"-lh6-", true, Method::Lh6}, MethodRow{"-lh7-", true, Method::Lh7},
                                         MethodRow{"-lh1-", false, {}}, MethodRow{"-lzs-", false, {}},
                                         MethodRow{"-lhd-", false, {}}, MethodRow{"-lh8-", false, {}},
                                         MethodRow{"-LH5-", false, {}}),
                         [](const testing::TestParamInfo<MethodRow>& info) {
                             // The name takes the three characters between the dashes, and the row
                             // index is appended so names stay unique: "-lh5-" at index 2 becomes
                             // "lh5_2".
                             std::string name(info.param.id + 1, 3);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name + "_" + std::to_string(info.index);
                         });

// The real images.

struct RealModule {
    std::string where;  ///< image file and module name, for messages
    Bytes archive;      ///< the module's own bytes and the 0 that ends a chain
    // From the module's data offset to its end: the packed stream without the header, as our
    // decoder takes it.
    Bytes packed;
    // The method id as the module's header spells it, such as "-lh5-".
    std::string method;
    std::size_t unpacked_size = 0;
};

// The directory named by QUENDEL_REAL_IMAGES. Tests that need it skip when it is not a directory.
const std::filesystem::path kImages = QUENDEL_REAL_IMAGES;

/// Every module of every real image.
const std::vector<RealModule>& real_modules() {
    // Built once, on the first call, and shared by both real-image tests. Files are sorted because
    // directory_iterator gives no set order, which keeps module order and messages the same from
    // run to run.
    static const std::vector<RealModule> modules = [] {
        std::vector<RealModule> found;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(kImages)) {
            // Files ending in .tsv are passed over; every other file is read as an image.
            if (entry.path().extension() != ".tsv") files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            const Bytes image = test::read_file(file.string());
            for (const LhaModule& module : find_lha_modules(ImageView{image.data(), image.size()}).modules) {
                RealModule real;
                real.where = file.filename().string() + " \"" + module.name + "\" at " + std::to_string(module.offset);
                // From the module's header to its end, then a 0 byte. Together they make a
                // complete one-member archive that lha can read as found in the image.
                real.archive.assign(image.begin() + static_cast<std::ptrdiff_t>(module.offset),
                                    image.begin() + static_cast<std::ptrdiff_t>(module.end));
                real.archive.push_back(0);
                real.packed.assign(image.begin() + static_cast<std::ptrdiff_t>(module.data_offset),
                                   image.begin() + static_cast<std::ptrdiff_t>(module.end));
                real.method = module.method;
                // Levels 0, 1 and 2 keep the unpacked size at the same place.
                for (int i = 3; i >= 0; --i)
                    real.unpacked_size =
                        real.unpacked_size << 8 | image[module.offset + 11 + static_cast<std::size_t>(i)];
                // unpacked_size was built from header bytes 11 to 14, most significant first, so
                // the field is read little-endian: bytes 00 00 01 00 give 0x10000, which is 65536.
                found.push_back(std::move(real));
            }
        }
        return found;
    }();
    return modules;
}

TEST(LzhRealImages, DecoderGivesWhatLhasaGivesOnEveryModule) {
    if (!std::filesystem::is_directory(kImages)) GTEST_SKIP() << "no real images at " << kImages;
    if (!lhasa_installed()) GTEST_SKIP() << kNoLhasa;
    std::size_t compared = 0;
    for (const RealModule& module : real_modules()) {
        SCOPED_TRACE(module.where);
        Method method;
        // Every module must use a method the codec names, or the walk stops here.
        ASSERT_TRUE(method_from_id(module.method.c_str(), method)) << module.method;
        // lhasa gets the module with its own header, so its status also checks the CRC-16 stored
        // in the image. Our decoder gets only the packed bytes and the size.
        const LhasaResult lhasa = lhasa_unpack(module.archive);
        ASSERT_EQ(lhasa.status, 0) << "lhasa refuses the module";
        Bytes ours;
        ASSERT_EQ(decode(method, module.packed.data(), module.packed.size(), module.unpacked_size, ours),
                  DecodeStatus::Ok);
        ASSERT_EQ(test::digest(ours), test::digest(lhasa.bytes));
        ++compared;
    }
    // The images hold 449 modules; a walk that finds few would make this test say little.
    EXPECT_GT(compared, 400u);
}

// Repacks each image's system module with our encoder, holds the size to the image's own packing
// plus 1%, and has lhasa unpack the result.
TEST(LzhRealImages, RepackedSystemModulesStayWithinOnePercentAndLhasaUnpacksThem) {
#if defined(__SANITIZE_ADDRESS__)
    // Address sanitizer builds skip this whole-image measurement.
    GTEST_SKIP() << "a measurement of sizes, taken in the plain build; the samples below cover the sanitizers";
#endif
    if (!std::filesystem::is_directory(kImages)) GTEST_SKIP() << "no real images at " << kImages;
    if (!lhasa_installed()) GTEST_SKIP() << kNoLhasa;
    // Each image's largest -lh5- module, when it is a system BIOS (64 KiB or more unpacked).
    std::unordered_map<std::string, const RealModule*> largest;
    for (const RealModule& module : real_modules()) {
        // 64u << 10 is 65536 bytes unpacked.
        if (module.method != "-lh5-" || module.unpacked_size < (64u << 10)) continue;
        // `where` begins with the image's file name and a space, so the text before the first
        // space names the image.
        const std::string image = module.where.substr(0, module.where.find(' '));
        // operator[] inserts a null pointer the first time an image is seen, so that image's first
        // qualifying module is always taken.
        const RealModule*& best = largest[image];
        if (best == nullptr || module.unpacked_size > best->unpacked_size) best = &module;
    }
    std::size_t original_total = 0;
    std::size_t ours_total = 0;
    double worst = 0;
    std::string worst_where;
    // The map's iteration order is unspecified. Only sums and a maximum come out of this loop, so
    // the order does not matter.
    for (const auto& [image, module] : largest) {
        SCOPED_TRACE(module->where);
        Bytes unpacked;
        ASSERT_EQ(decode(Method::Lh5, module->packed.data(), module->packed.size(), module->unpacked_size, unpacked),
                  DecodeStatus::Ok);
        // The decoded bytes are repacked by our encoder and compared with the image's own packed
        // size.
        const Bytes packed = encode_lh5(unpacked.data(), unpacked.size());
        // For example, an image module of 40000 packed bytes lets ours reach 40400 (ratio 1.01);
        // 40401 fails.
        const double ratio = static_cast<double>(packed.size()) / static_cast<double>(module->packed.size());
        EXPECT_LE(ratio, 1.01) << packed.size() << " bytes where the image has " << module->packed.size();
        // The repack must unpack in lhasa too, not only in our decoder.
        const LhasaResult lhasa = lhasa_unpack("-lh5-", packed, unpacked);
        EXPECT_EQ(lhasa.status, 0);
        EXPECT_EQ(test::digest(lhasa.bytes), test::digest(unpacked));
        original_total += module->packed.size();
        ours_total += packed.size();
        if (ratio > worst) {
            worst = ratio;
            worst_where = module->where;
        }
    }
    // A guard against a walk that finds too few modules and so checks little.
    ASSERT_GT(largest.size(), 70u) << "the images hold 77 system BIOS modules";
    const double overall = static_cast<double>(ours_total) / static_cast<double>(original_total);
    std::printf("%zu system modules repacked: %zu bytes where the images have %zu (%.4f), worst %.4f (%s)\n",
                largest.size(), ours_total, original_total, overall, worst, worst_where.c_str());
    // Recorded as test properties, so the ratios appear in gtest's XML report as well as on
    // standard output.
    RecordProperty("overall_ratio", std::to_string(overall));
    RecordProperty("worst_ratio", std::to_string(worst));
}

// The encoder on data of every kind.

struct EncoderSample {
    const char* name;
    Bytes data;
    std::size_t max_packed;  ///< a size a working encoder stays under
};

class LzhEncoder : public testing::TestWithParam<EncoderSample> {};

// Our decoder is checked first, so that part still runs when lha is missing; the skip comes only
// before the lhasa half.
TEST_P(LzhEncoder, LhasaAndOurDecoderUnpackItBack) {
    const EncoderSample& sample = GetParam();
    const Bytes packed = encode_lh5(sample.data.data(), sample.data.size());
    EXPECT_LE(packed.size(), sample.max_packed);
    Bytes ours;
    ASSERT_EQ(decode(Method::Lh5, packed.data(), packed.size(), sample.data.size(), ours), DecodeStatus::Ok);
    EXPECT_EQ(test::digest(ours), test::digest(sample.data));
    if (!lhasa_installed()) GTEST_SKIP() << kNoLhasa;
    const LhasaResult lhasa = lhasa_unpack("-lh5-", packed, sample.data);
    EXPECT_EQ(lhasa.status, 0);
    EXPECT_EQ(test::digest(lhasa.bytes), test::digest(sample.data));
}

std::vector<EncoderSample> encoder_samples() {
    Bytes ramp(256);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i);
    Bytes pattern = repeated({0x55, 0xAA}, 30000);
    // Every 997th byte is overwritten with the low byte of its index, so matches break at
    // irregular points: index 997 gets 0xE5.
    for (std::size_t i = 0; i < pattern.size(); i += 997) pattern[i] = static_cast<std::uint8_t>(i);
    // Noise copied back from exactly the window's width, and from one byte past it.
    const Bytes at_window = repeated(random_bytes(8192, 5), 3);
    // At 8193 bytes back the copies are out of reach, so the limit allows all three copies as
    // literals.
    const Bytes past_window = repeated(random_bytes(8193, 6), 3);
    // The empty sample must pack to zero bytes.
    return {
        {"empty", {}, 0},
        {"one_byte", {0x42}, 16},
        {"two_bytes", {0x00, 0xFF}, 16},
        {"three_equal", {7, 7, 7}, 16},
        {"zeros", Bytes(100000, 0), 1000},
        {"ramp", ramp, 400},
        {"ramp_repeated", repeated(ramp, 300), 2000},
        {"pattern_with_noise", pattern, 3000},
        {"text", text(50000), 25000},
        {"random", random_bytes(70000, 1), 70000 + 700},
        // One literal a byte: blocks hold at most 65535 codes.
        {"random_65535", random_bytes(65535, 2), 65535 + 700},
        {"random_65536", random_bytes(65536, 3), 65536 + 700},
        {"random_65537", random_bytes(65537, 4), 65537 + 700},
        {"repeats_at_window", at_window, 8192 + 400},
        {"repeats_past_window", past_window, 3 * 8193 + 300},
        // Packed a segment at a time, matches reaching back across the seams.
        {"past_a_segment", repeated(text(300000), 9), 3 * 300000},
    };
}

INSTANTIATE_TEST_SUITE_P(Samples, LzhEncoder, testing::ValuesIn(encoder_samples()),
                         [](const testing::TestParamInfo<EncoderSample>& info) { return info.param.name; });

// The other methods, from a plain encoder written here: greedy matches and fixed codes.

struct MethodWindow {
    // Method id as written in an archive header, for lha.
    const char* id;
    Method method;
    // log2 of the window: a match reaches at most 2^window_bits bytes back.
    int window_bits;
    // Width of the field that gives the number of position symbols in each block.
    int position_count_bits;
    std::vector<int> position_lengths;  ///< a complete code, one length per position symbol
};

/// Canonical codes: shorter first, by symbol within a length.
std::vector<std::uint32_t> canonical(const std::vector<int>& lengths) {
    // Codes start at zero, step by one per symbol within a length, and shift left once per longer
    // length. For example, lengths {1, 2, 2} give 0, 10 and 11. The lh5 row gives positions 0 and
    // 1 the codes 000 and 001, and positions 2 to 13 the codes 0100 to 1111.
    std::vector<std::uint32_t> codes(lengths.size());
    std::uint32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
            if (lengths[symbol] == length) codes[symbol] = code++;
        }
        code <<= 1;
    }
    return codes;
}

// Packs `data` with one-candidate greedy matching, then writes blocks of up to 30000 codes, each
// carrying the same fixed tables. Literal and length codes take 8 or 9 bits, and positions use
// `window`'s lengths.
Bytes plain_pack(const Bytes& data, const MethodWindow& window) {
    struct Code {
        int symbol;
        std::size_t distance;
    };
    std::vector<Code> codes;
    // Maps three bytes to the latest position where a code started with them. Positions inside a
    // match are never recorded, so they are never candidates.
    std::unordered_map<std::uint32_t, std::size_t> last;
    const std::size_t reach = std::size_t{1} << window.window_bits;
    for (std::size_t at = 0; at < data.size();) {
        std::size_t length = 0;
        std::size_t distance = 0;
        // With fewer than three bytes left no match can form, so those bytes become literals.
        if (at + 3 <= data.size()) {
            const std::uint32_t key = data[at] | data[at + 1] << 8 | data[at + 2] << 16;
            const auto found = last.find(key);
            // A distance of up to `reach` keeps offset = distance - 1 below 2^window_bits, so its
            // position symbol always has an entry in position_lengths.
            if (found != last.end() && at - found->second <= reach) {
                distance = at - found->second;
                // Comparing with the byte `distance` back lets a match overlap what it copies: a
                // run of zeros matches at distance 1. The cap of 256 is the longest length, symbol
                // 509.
                while (length < 256 && at + length < data.size() && data[at + length] == data[at + length - distance]) {
                    ++length;
                }
            }
            // The newest occurrence replaces the older one, so the nearest candidate is the one
            // kept.
            last[key] = at;
        }
        if (length >= 3) {
            // Length 3 becomes symbol 256 and length 256 becomes symbol 509.
            codes.push_back({static_cast<int>(256 + length - 3), distance});
            at += length;
        } else {
            // A literal's symbol is the byte itself; its distance is never read.
            codes.push_back({data[at], 0});
            ++at;
        }
    }
    // Literals 0 and 1 take 8 bits, every other code 9: a complete code of 510 symbols.
    const std::vector<std::uint32_t> position_code = canonical(window.position_lengths);
    const int position_symbols = static_cast<int>(window.position_lengths.size());
    Bits bits;
    // 30000 codes per block stays below the 65535 that the 16-bit count can hold.
    constexpr std::size_t kBlock = 30000;
    for (std::size_t first = 0; first < codes.size(); first += kBlock) {
        const std::size_t count = std::min(kBlock, codes.size() - first);
        bits.put(16, static_cast<std::uint32_t>(count));
        // Code lengths 8 and 9 are code-length symbols 10 and 11, one bit each.
        bits.put(5, 12).put(3, 0).put(3, 0).put(3, 0).put(2, 3);
        // The 2-bit count of 3 just written marks symbols 3 to 5 as zero. These four zeros cover 6
        // to 9, so only 10 and 11 have lengths.
        for (int i = 6; i < 10; ++i) bits.put(3, 0);
        // Two length-1 codes: symbol 10 gets code 0 and symbol 11 gets code 1.
        bits.put(3, 1).put(3, 1);
        // 510 code lengths follow, one bit each. A 0 (symbol 10) gives length 8, for literals 0
        // and 1. A 1 (symbol 11) gives length 9, for the other 508.
        bits.put(9, 510).put(1, 0).put(1, 0);
        for (int i = 2; i < 510; ++i) bits.put(1, 1);
        bits.put(window.position_count_bits, static_cast<std::uint32_t>(position_symbols));
        // Every length in these tables is at most 5, so each fits in the three bits written.
        for (int length : window.position_lengths) bits.put(3, static_cast<std::uint32_t>(length));
        for (std::size_t i = first; i < first + count; ++i) {
            const Code& code = codes[i];
            // Length-8 codes are the symbols themselves.
            if (code.symbol < 2) {
                bits.put(8, static_cast<std::uint32_t>(code.symbol));
            } else {
                // After codes 0 and 1 of length 8, the next code 2 shifts to 4. So symbol 2 gets 4
                // and symbol 509 gets 511.
                bits.put(9, static_cast<std::uint32_t>(4 + code.symbol - 2));
            }
            // Literals end here; a match symbol is followed by its position.
            if (code.symbol < 256) continue;
            // The position symbol is the bit length of the offset. For example, distance 6 gives
            // offset 5 (binary 101), which is position 3, followed by 2 extra bits holding 5 - 4 =
            // 1. Offsets 0 and 1 are positions 0 and 1, with no extra bits.
            const std::size_t offset = code.distance - 1;
            int position = 0;
            while ((offset >> position) != 0) ++position;
            bits.put(window.position_lengths[static_cast<std::size_t>(position)],
                     position_code[static_cast<std::size_t>(position)]);
            if (position > 1)
                bits.put(position - 1, static_cast<std::uint32_t>(offset - (std::size_t{1} << (position - 1))));
        }
    }
    return bits.bytes();
}

/// Noise copied back from near and far, so every method's positions are used up to its window.
Bytes far_repeats() {
    // Pieces start at 0, 20000, 23000, 28000, 48000, 53000, 53600 and 93600. noise[0..5000]
    // repeats 23000 back, beyond lh4 and lh5 but within lh6. noise[7000..12000] repeats 41000
    // back, and the second text repeats the first 33600 back, both within lh7 only.
    // noise[100..3000] lies 93500 back, past every window.
    const Bytes noise = random_bytes(20000, 9);
    return test::concat({noise, text(3000), Bytes(noise.begin(), noise.begin() + 5000), random_bytes(20000, 10),
                         Bytes(noise.begin() + 7000, noise.begin() + 12000), Bytes(600, 0), text(40000),
                         Bytes(noise.begin() + 100, noise.begin() + 3000)});
}

class LzhMethods : public testing::TestWithParam<MethodWindow> {};

// Our decoder is checked first. If lhasa then disagrees too, the stream itself is at fault, as the
// last message says.
TEST_P(LzhMethods, DecoderGivesWhatLhasaGives) {
    const MethodWindow& window = GetParam();
    const Bytes data = far_repeats();
    const Bytes packed = plain_pack(data, window);
    Bytes ours;
    EXPECT_EQ(decode(window.method, packed.data(), packed.size(), data.size(), ours), DecodeStatus::Ok);
    EXPECT_EQ(test::digest(ours), test::digest(data));
    if (!lhasa_installed()) GTEST_SKIP() << kNoLhasa;
    const LhasaResult lhasa = lhasa_unpack(window.id, packed, data);
    EXPECT_EQ(lhasa.status, 0);
    EXPECT_EQ(test::digest(lhasa.bytes), test::digest(data)) << "the plain encoder here is wrong";
}

// Each row has window_bits + 1 lengths (13, 14, 16, 17) that fill the code space exactly. For lh5,
// 2/8 + 12/16 = 1; for lh7, 15/16 + 2/32 = 1.
INSTANTIATE_TEST_SUITE_P(
    Windows, LzhMethods,
    testing::Values(MethodWindow{"-lh4-", Method::Lh4, 12, 4, {3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}},
                    MethodWindow{"-lh5-", Method::Lh5, 13, 4, {3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}},
                    MethodWindow{"-lh6-", Method::Lh6, 15, 5, std::vector<int>(16, 4)},
                    MethodWindow{"-lh7-", Method::Lh7, 16, 5, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5}}),
    [](const testing::TestParamInfo<MethodWindow>& info) { return std::string("lh") + info.param.id[3]; });

// Stored gives the first `unpacked` bytes of the input. Asking for more bytes than the input holds
// is Corrupt.
TEST(LzhStored, IsACopyOfTheDeclaredSize) {
    const Bytes data = random_bytes(300, 8);
    Bytes out;
    EXPECT_EQ(decode(Method::Stored, data.data(), data.size(), 300, out), DecodeStatus::Ok);
    EXPECT_EQ(out, data);
    EXPECT_EQ(decode(Method::Stored, data.data(), data.size(), 100, out), DecodeStatus::Ok);
    EXPECT_EQ(out, Bytes(data.begin(), data.begin() + 100));
    EXPECT_EQ(decode(Method::Stored, data.data(), data.size(), 301, out), DecodeStatus::Corrupt);
}

// Streams that lhasa unpacks one way and other unpackers refuse: a block of
// no codes (lhasa skips it), and a code table whose lengths leave codes
// unused (lhasa unpacks garbage). Quendel calls neither good.
TEST(LzhDecoder, StreamsOtherUnpackersRefuseAreRefused) {
    // Each stream below puts one extra 'x' before the real data, so the declared size is
    // data.size() + 1.
    const Bytes data = text(5000);
    const Bytes rest = encode_lh5(data.data(), data.size());
    // Count 0, then single-symbol code descriptions: 52 bits, so the real blocks start mid-byte.
    const Bytes empty_block =
        Bits().put(16, 0).put(5, 0).put(5, 0).put(9, 0).put(9, 'x').put(4, 0).put(4, 0).append(rest).bytes();
    // One 'x', whose position code has lengths 1 and 2: three quarters of the code space.
    const Bytes incomplete =
        Bits().put(16, 1).put(5, 0).put(5, 0).put(9, 0).put(9, 'x').put(4, 2).put(3, 1).put(3, 2).append(rest).bytes();
    for (const Bytes* packed : {&empty_block, &incomplete}) {
        Bytes ours;
        // Both are refused even though the bytes after them are a sound stream.
        EXPECT_EQ(decode(Method::Lh5, packed->data(), packed->size(), data.size() + 1, ours), DecodeStatus::Corrupt)
            << (packed == &empty_block ? "a block of no codes" : "an incomplete code");
    }
    // The same stream with a complete position code unpacks, so the table is what is refused.
    const Bytes complete =
        Bits().put(16, 1).put(5, 0).put(5, 0).put(9, 0).put(9, 'x').put(4, 2).put(3, 1).put(3, 1).append(rest).bytes();
    Bytes ours;
    // The only change from `incomplete` is the second position length (1 instead of 2), which
    // fills the code space.
    EXPECT_EQ(decode(Method::Lh5, complete.data(), complete.size(), data.size() + 1, ours), DecodeStatus::Ok);
    if (!lhasa_installed()) GTEST_SKIP() << kNoLhasa;
    const LhasaResult lhasa = lhasa_unpack("-lh5-", empty_block, data);
    // lhasa's status is checked only for the empty block, whose expected status here is 0.
    EXPECT_EQ(lhasa.status, 0) << "lhasa no longer takes a block of no codes as empty";
}

// A cancel raised partway through, from another thread, stops the step at
// that look: the decoder between blocks, the encoder within a segment.
TEST(LzhCancel, ARaisedFlagStopsAtTheLookThatSawIt) {
    // 3 << 19 bytes is 1.5 MiB of text, long enough that the cancel flag is looked at several
    // times in each direction.
    const Bytes data = text(3u << 19);
    const Bytes packed = encode_lh5(data.data(), data.size());
    {
        // The decoder must stop at the third look, with some output but less than the whole.
        test::CancelPartway partway(3);
        Bytes out;
        EXPECT_EQ(decode(Method::Lh5, packed.data(), packed.size(), data.size(), out, partway.cancel()),
                  DecodeStatus::Cancelled);
        EXPECT_TRUE(partway.raised());
        EXPECT_EQ(partway.looks(), 3);
        EXPECT_GT(out.size(), 0u);
        EXPECT_LT(out.size(), data.size());
    }
    // The encoder must return nothing once cancelled, whether at the first look or the fortieth.
    for (const int at : {1, 5, 40}) {
        test::CancelPartway partway(at);
        EXPECT_TRUE(encode_lh5(data.data(), data.size(), partway.cancel()).empty()) << "look " << at;
        EXPECT_TRUE(partway.raised());
        EXPECT_EQ(partway.looks(), at);
    }
}

// One parse for every value the open bytes take: each variant unpacks back,
// packed within a few bytes of the variant's own free parse.
TEST(LzhOpenBytes, OneParseServesEveryValue) {
    struct Case {
        const char* name;
        Bytes data;
        std::vector<std::size_t> open;
    };
    const Bytes code = text(200000);
    const std::vector<Case> cases = {
        {"in text", code, {100009, 100014}},
        {"a routine's every byte", code,
         [] {
             std::vector<std::size_t> open;
             for (std::size_t at = 50000; at < 50022; ++at) open.push_back(at);
             return open;
         }()},
        {"inside a run of zeros", test::concat({text(5000), Bytes(20000, 0), text(5000)}), {15000, 15005}},
        {"at the ends", code, {0, code.size() - 1}},
        {"in the second segment", text(1200000), {1100000, 1100005}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One packing is built from the original data and the open positions. pack then takes one
        // value per open position, in the order given.
        const Lh5Packing packing(c.data.data(), c.data.size(), c.open);
        for (const std::uint8_t value : {0x00, 0x06, 0x2E, 0xFF}) {
            Bytes variant = c.data;
            Bytes values;
            for (const std::size_t at : c.open) {
                // For example, at = 100014 gives 100014 % 7 = 5, so value 0xFF becomes 0x104
                // truncated to 0x04. The values differ by position so that open bytes do not all
                // match each other.
                values.push_back(static_cast<std::uint8_t>(value + at % 7));
                variant[at] = values.back();
            }
            const Bytes packed = packing.pack(values.data());
            Bytes out;
            ASSERT_EQ(decode(Method::Lh5, packed.data(), packed.size(), variant.size(), out), DecodeStatus::Ok);
            EXPECT_EQ(test::digest(out), test::digest(variant));
            // With two open bytes, a variant may pack 8 + 16 = 24 bytes larger than encode_lh5
            // makes it alone.
            EXPECT_LE(packed.size(), encode_lh5(variant.data(), variant.size()).size() + 4 * c.open.size() + 16);
        }
    }
}

// Hostile streams.

TEST(LzhHostile, DeclaredSizesPastSixteenMiBAreRefusedUnread) {
    const Bytes data = text(1000);
    const Bytes packed = encode_lh5(data.data(), data.size());
    for (Method method : {Method::Stored, Method::Lh4, Method::Lh5, Method::Lh6, Method::Lh7}) {
        Bytes out{1, 2, 3};
        // (16u << 20) + 1 is one byte past 16 MiB, and `out` must be cleared even though it
        // started with three bytes.
        EXPECT_EQ(decode(method, packed.data(), packed.size(), (16u << 20) + 1, out), DecodeStatus::TooLarge);
        EXPECT_TRUE(out.empty());
        // A null, empty input with a declared size of 2^40 is refused on the size alone.
        EXPECT_EQ(decode(method, nullptr, 0, std::size_t{1} << 40, out), DecodeStatus::TooLarge);
    }
    // 16 MiB itself is allowed: this stream just ends too soon.
    Bytes out;
    // The size check lets 16 MiB through. The stream runs out after 1000 bytes, and `out` keeps
    // those bytes.
    EXPECT_EQ(decode(Method::Lh5, packed.data(), packed.size(), 16u << 20, out), DecodeStatus::Corrupt);
    EXPECT_EQ(out, data);
}

TEST(LzhHostile, EveryTruncationIsCorrupt) {
    const Bytes data = text(3000);
    const Bytes packed = encode_lh5(data.data(), data.size());
    // Every proper prefix, from none up to one byte short.
    for (std::size_t size = 0; size < packed.size(); ++size) {
        const Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size));
        Bytes out;
        ASSERT_EQ(decode(Method::Lh5, cut.data(), cut.size(), data.size(), out), DecodeStatus::Corrupt) << size;
        // The last bytes may have come out of zero bits read past the end.
        ASSERT_LE(out.size(), data.size());
    }
}

TEST(LzhHostile, FlippedBitsGiveCorruptOrBytesOfTheDeclaredSize) {
    const Bytes data = text(4000);
    const Bytes packed = encode_lh5(data.data(), data.size());
    std::size_t corrupt = 0;
    // Stepping by 3, which shares no factor with 8, lands on every bit position within a byte. Bit
    // 0 is a byte's most significant bit.
    for (std::size_t bit = 0; bit < packed.size() * 8; bit += 3) {
        Bytes flipped = packed;
        flipped[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        // Lh7 reads the same bytes with a 5-bit position count field, so the stream is also
        // misread from its first table onward.
        for (Method method : {Method::Lh5, Method::Lh7}) {
            Bytes out;
            const DecodeStatus status = decode(method, flipped.data(), flipped.size(), data.size(), out);
            ASSERT_TRUE(status == DecodeStatus::Ok || status == DecodeStatus::Corrupt) << bit;
            if (status == DecodeStatus::Ok) {
                ASSERT_EQ(out.size(), data.size());
            } else {
                ++corrupt;
                ASSERT_LE(out.size(), data.size());
            }
        }
    }
    // Flips in the code descriptions break them: a decoder that never says Corrupt checks nothing.
    EXPECT_GT(corrupt, 0u);
}

// One stream, the method to decode it as, the size to ask for and the status expected.
struct HostileStream {
    const char* name;
    Method method;
    Bytes packed;
    std::size_t unpacked;
    DecodeStatus expected;
};

// Single-symbol descriptions: count 0, then the symbol.
Bits& single_codes(Bits& bits, std::uint32_t code, std::uint32_t position, int position_bits = 4) {
    // Each table is described by a count of 0 followed by its one symbol. With a single symbol a
    // code takes no bits, so a block's codes cost nothing to read.
    return bits.put(5, 0).put(5, 0).put(9, 0).put(9, code).put(position_bits, 0).put(position_bits, position);
}

std::vector<HostileStream> hostile_streams() {
    Bits one_literal;
    // One block of one code, the literal 'A', which needs no data bits.
    single_codes(one_literal.put(16, 1), 'A', 0);
    Bits near_position;
    // A second block holds match symbol 256 (length 3) at position 0 (distance 1), copying the 'A'
    // three times: "AAAA".
    single_codes(single_codes(near_position.put(16, 1), 'A', 0).put(16, 1), 256, 0);
    Bits far_position;
    // Position 14 is one past lh5's position symbols, 0 to 13.
    single_codes(single_codes(far_position.put(16, 1), 'A', 0).put(16, 1), 256, 14);
    Bits first_is_a_match;
    // A match comes before any byte has been written.
    single_codes(first_is_a_match.put(16, 1), 256, 0);
    Bits oversubscribed;
    // Three code lengths of 1 ask for one and a half times the code space. The 2-bit zero count
    // that follows is 0.
    oversubscribed.put(16, 1).put(5, 3).put(3, 1).put(3, 1).put(3, 1).put(2, 0);
    Bits too_many_lengths;
    // A count of 20 code-length lengths, which the decoder does not take.
    too_many_lengths.put(16, 1).put(5, 20);
    Bits too_many_codes;
    // 511 code lengths, one more than the 510 literal and length symbols.
    too_many_codes.put(16, 1).put(5, 0).put(5, 0).put(9, 511);
    Bits zeros_past_count;  // every code length is symbol 2: 20 or more zeros, of 10
    zeros_past_count.put(16, 1).put(5, 0).put(5, 2).put(9, 10).put(9, 0);
    Bits length_17;
    // A length of 7 grows by one for each 1 bit until a 0, so ten ones give 17.
    length_17.put(16, 1).put(5, 1).put(3, 7).put(10, 0x3FF).put(1, 0);
    Bits unowned_code;  // one code length of 1: code 0 is the literal 0, code 1 is nobody's
    // Code-length symbol 3 alone means length 1. The literal count of 1 gives literal 0 that
    // length, so it owns code 0. The data bits are 0 (a literal 0), then 1.
    unowned_code.put(16, 2).put(5, 0).put(5, 3).put(9, 1).put(4, 0).put(4, 0).put(1, 0).put(1, 1);
    // The Ok rows are controls: they show that the building blocks decode, so each refusal comes
    // from the one part that differs.
    return {
        {"control_one_literal", Method::Lh5, one_literal.bytes(), 1, DecodeStatus::Ok},
        {"control_copy_of_the_literal", Method::Lh5, near_position.bytes(), 4, DecodeStatus::Ok},
        {"data_ends_early", Method::Lh5, one_literal.bytes(), 2, DecodeStatus::Corrupt},
        {"position_symbol_past_lh5", Method::Lh5, far_position.bytes(), 4, DecodeStatus::Corrupt},
        {"match_before_the_start", Method::Lh5, first_is_a_match.bytes(), 3, DecodeStatus::Corrupt},
        {"oversubscribed_lengths", Method::Lh5, oversubscribed.bytes(), 1, DecodeStatus::Corrupt},
        {"too_many_length_lengths", Method::Lh5, too_many_lengths.bytes(), 1, DecodeStatus::Corrupt},
        {"too_many_code_lengths", Method::Lh5, too_many_codes.bytes(), 1, DecodeStatus::Corrupt},
        {"zero_run_past_the_count", Method::Lh5, zeros_past_count.bytes(), 1, DecodeStatus::Corrupt},
        {"code_length_17", Method::Lh5, length_17.bytes(), 1, DecodeStatus::Corrupt},
        {"code_nobody_owns", Method::Lh5, unowned_code.bytes(), 2, DecodeStatus::Corrupt},
        {"nothing", Method::Lh5, {}, 1, DecodeStatus::Corrupt},
        // Zero bits read as empty blocks, one after another, until the data is over.
        {"all_zero_bits", Method::Lh6, Bytes(4096, 0x00), 1000, DecodeStatus::Corrupt},
        {"all_one_bits", Method::Lh7, Bytes(4096, 0xFF), 1000, DecodeStatus::Corrupt},
        {"nothing_asked", Method::Lh5, Bytes(10, 0xFF), 0, DecodeStatus::Ok},
    };
}

class LzhHostileStreams : public testing::TestWithParam<HostileStream> {};

// Ok streams must give exactly `unpacked` copies of 'A', which for nothing_asked is none. Refused
// streams must stop short of the declared size.
TEST_P(LzhHostileStreams, AreRefused) {
    const HostileStream& stream = GetParam();
    Bytes out;
    EXPECT_EQ(decode(stream.method, stream.packed.data(), stream.packed.size(), stream.unpacked, out), stream.expected);
    if (stream.expected == DecodeStatus::Ok) {
        EXPECT_EQ(out, Bytes(stream.unpacked, 'A'));
    } else {
        EXPECT_LT(out.size(), stream.unpacked);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, LzhHostileStreams, testing::ValuesIn(hostile_streams()),
                         [](const testing::TestParamInfo<HostileStream>& info) { return info.param.name; });

}  // namespace
}  // namespace quendel::lzh
