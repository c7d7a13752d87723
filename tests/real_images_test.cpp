// SPDX-License-Identifier: MIT
// quendel-patch --repack on every real BIOS image of the shared folder. jlha
// (tests/tools/PlantRoutine.java) plants the search routine in the largest
// packed module of the image's chain; Debian's lhasa and the walk below judge
// what quendel-patch packed in its place, so no LHA code of Quendel's own
// vouches for itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli_fixture.h"
#include "tests/real_images_support.h"

namespace quendel::test {
namespace {

namespace fs = std::filesystem;

const fs::path kImages = QUENDEL_REAL_IMAGES;
const fs::path kPlantRoutine = fs::path(QUENDEL_TEST_TOOLS) / "PlantRoutine.java";
const std::string kJlhaJar = QUENDEL_JLHA_JAR;

const Bytes kSearchRoutine = signature();
const Bytes kTwoFifthsRoutine = replacement_with(0x07, 0x09);
const Bytes kThirdRoutine = replacement_with(0x04, 0x03);

std::string hex(std::size_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%zx", value);
    return text;
}

std::vector<std::string> image_names() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kImages, error)) {
        if (entry.is_regular_file() && entry.path().filename() != "sources.tsv")
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The images the table runs on. Under the sanitizers, which look for memory
// faults rather than at more images, every eighth keeps the run short.
std::vector<std::string> tested_image_names() {
    std::vector<std::string> names = image_names();
#if defined(__SANITIZE_ADDRESS__)
    std::vector<std::string> sample;
    for (std::size_t i = 0; i < names.size(); i += 8) sample.push_back(names[i]);
    names = sample;
#endif
    return names;
}

bool has_line_with(const std::string& text, const std::string& first, const std::string& second) {
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(first) != std::string::npos && line.find(second) != std::string::npos) return true;
    }
    return false;
}

/// Bytes of `[from, to)` in `after` against `before`, the `skipped` ones left out.
std::string compare_outside(const Bytes& before, const Bytes& after, std::size_t from, std::size_t to,
                            const std::set<std::size_t>& skipped) {
    for (std::size_t at = from; at < to; ++at) {
        if (skipped.count(at) == 0 && before[at] != after[at]) return compare_bytes(before, at, after, at, 1);
    }
    return "";
}

/// Where the sum at the last byte of the decompression code's page starts, when
/// one holds: the page, or (Award 6.00PG) the pages below that its code takes.
std::optional<std::size_t> block_sum_from(const Bytes& image, std::size_t page) {
    const std::size_t last = page + 0xFFF;
    for (std::size_t pages = 0; pages < 16 && pages * 0x1000 <= page; ++pages) {
        if (image[last] == sum8(image, page - pages * 0x1000, last)) return page - pages * 0x1000;
    }
    return std::nullopt;
}

class RealImage : public ::testing::TestWithParam<std::string> {
protected:
    TempDir dir;
    std::string java, lhasa;

    void SetUp() override {
        const auto java_path = find_on_path("java");
        const auto lhasa_path = find_on_path("lhasa");
        if (!java_path) GTEST_SKIP() << "no java on PATH (Debian: openjdk-17-jdk-headless)";
        if (!fs::is_regular_file(kJlhaJar)) GTEST_SKIP() << "no " << kJlhaJar << " (Debian: libjlha-java)";
        if (!lhasa_path) GTEST_SKIP() << "no lhasa on PATH (Debian: lhasa)";
        java = *java_path;
        lhasa = *lhasa_path;
    }

    /// `after` is `before` with the module at `index` packed anew around
    /// `routine` at `offset` of its data, every other module the same bytes,
    /// the chain closed up and the image's own sums kept where they held.
    void expect_repacked(const Bytes& before, const Bytes& after, std::size_t header, std::size_t index,
                         std::size_t offset, const Bytes& routine) {
        ASSERT_EQ(after.size(), before.size());
        const std::vector<ChainModule> old_chain = chain_holding(before, header);
        const std::vector<ChainModule> new_chain = walk_chain(after, chain_start(old_chain));
        ASSERT_EQ(new_chain.size(), old_chain.size())
            << "modules in the chain; it now ends at " << hex(chain_end(new_chain)) << ", where "
            << (new_chain.size() < old_chain.size()
                    ? "\"" + old_chain[new_chain.size()].name + "\" was at " + hex(old_chain[new_chain.size()].header)
                    : std::string("it ended before"));
        ASSERT_EQ(chain_start(new_chain), chain_start(old_chain));
        const ChainModule& old_module = old_chain[index];
        const ChainModule& new_module = new_chain[index];

        EXPECT_EQ(lhasa_test(lhasa, dir, archive_of(after, new_chain), new_chain.size()), "");
        Bytes expected = lhasa_unpack(lhasa, dir, before, old_module);
        ASSERT_LE(offset + routine.size(), expected.size());
        std::copy(routine.begin(), routine.end(), expected.begin() + static_cast<std::ptrdiff_t>(offset));
        const Bytes unpacked = lhasa_unpack(lhasa, dir, after, new_module);
        EXPECT_EQ(unpacked.size(), expected.size());
        EXPECT_EQ(compare_bytes(expected, 0, unpacked, 0, std::min(expected.size(), unpacked.size())), "")
            << "unpacked data of \"" << new_module.name << "\"";

        for (std::size_t i = 0; i < old_chain.size(); ++i) {
            const ChainModule& was = old_chain[i];
            const ChainModule& is = new_chain[i];
            EXPECT_EQ(is.name, was.name) << "module " << i;
            if (i != index) {
                EXPECT_EQ(is.end - is.header, was.end - was.header) << "size of \"" << was.name << "\"";
                EXPECT_EQ(compare_bytes(before, was.header, after, is.header, was.end - was.header), "")
                    << "\"" << was.name << "\", at " << hex(is.header) << " (was at " << hex(was.header) << ")";
            }
            if (i == index && module_sum_holds(before, was)) {
                // Award's system BIOS: the byte after the closing 0 is the
                // module's 8-bit sum, which the boot code checks.
                EXPECT_TRUE(module_sum_holds(after, is))
                    << "the byte after \"" << is.name << "\" and its 0 is no longer the module's 8-bit sum";
            } else {
                EXPECT_EQ(is.trailer_end - is.end, was.trailer_end - was.end) << "bytes after \"" << was.name << "\"";
                EXPECT_EQ(compare_bytes(before, was.end, after, is.end,
                                        std::min(was.trailer_end - was.end, is.trailer_end - is.end)),
                          "")
                    << "bytes after \"" << was.name << "\"";
            }
        }

        const std::size_t start = chain_start(old_chain);
        const std::size_t old_end = chain_end(old_chain), new_end = chain_end(new_chain);
        const std::size_t outside = std::max(old_end, new_end);
        EXPECT_EQ(compare_bytes(before, 0, after, 0, start), "") << "before the chain";
        EXPECT_EQ(not_free(after, new_end, old_end), "") << "space the chain gave up";
        EXPECT_EQ(not_free(before, old_end, new_end), "") << "the chain grew over bytes that were not free";

        // The image checksum, then the boot block's sum of the decompression
        // block, which takes in the checksum's byte: each kept where it held.
        std::set<std::size_t> sums;
        if (const auto at = decompression_page_sum_at(before)) {
            const std::size_t page = *at - 0xFFE, last = *at + 1;
            if (before[*at] == sum8(before, 0, *at)) {
                sums.insert(*at);
                EXPECT_GE(*at, outside) << "the image sum lies in the chain";
                EXPECT_EQ(after[*at], sum8(after, 0, *at)) << "image sum at " << hex(*at);
            }
            if (const auto from = block_sum_from(before, page)) {
                sums.insert(last);
                EXPECT_EQ(after[last], sum8(after, *from, last)) << "block sum at " << hex(last);
            }
        }
        EXPECT_EQ(compare_outside(before, after, outside, after.size(), sums), "") << "after the chain";
    }
};

TEST_P(RealImage, RepacksThePlantedRoutineAndPatchesItAgain) {
    const std::string image = (kImages / GetParam()).string();
    const std::string fixture = dir.file("fixture.bin"), out = dir.file("out.bin"), out2 = dir.file("out2.bin");

    const CommandResult planted =
        run_command(shell_quoted(java) + " -cp " + shell_quoted(kJlhaJar) + " " + shell_quoted(kPlantRoutine.string()) +
                    " " + shell_quoted(image) + " " + shell_quoted(fixture) + " " + hex_bytes(kSearchRoutine));
    if (planted.status == 2) GTEST_SKIP() << "no -lh5- module (not an Award image): " << planted.err;
    if (planted.status == 3) GTEST_SKIP() << "jlha's packing does not fit: " << planted.err;
    ASSERT_EQ(planted.status, 0) << planted.out << planted.err;
    auto facts = parse_facts(planted.out);
    ASSERT_TRUE(facts.count("header") && facts.count("unpacked_offset") && facts.count("module")) << planted.out;
    const Bytes original = read_file(image), made = read_file(fixture);

    // The fixture first: it must be what it claims, or nothing below means much.
    const std::size_t header = std::stoul(facts["header"], nullptr, 16);
    const std::vector<ChainModule> chain = chain_holding(made, header);
    const auto target = std::find_if(chain.begin(), chain.end(),
                                     [&](const ChainModule& module) { return hex(module.header) == facts["header"]; });
    ASSERT_NE(target, chain.end()) << "no module at " << facts["header"] << " in the fixture: " << planted.out;
    const auto index = static_cast<std::size_t>(target - chain.begin());
    const std::size_t offset = std::stoul(facts["unpacked_offset"], nullptr, 16);
    EXPECT_EQ(target->name, facts["module"]);
    {
        SCOPED_TRACE("the fixture against the real image");
        expect_repacked(original, made, header, index, offset, kSearchRoutine);
    }
    if (HasFailure()) return;

    // Plain applying fails on it, so --check says so in its status too.
    const CommandResult check = tool("--check " + shell_quoted(fixture));
    EXPECT_EQ(check.status, 1) << check.err;
    const std::string where = "the search routine is inside compressed module \"" + target->name + "\" (" +
                              hex(target->header) + "-" + hex(target->end - 1) + ") at unpacked offset " + hex(offset);
    EXPECT_NE(check.out.find(where), std::string::npos) << "no line with: " << where << "\n" << check.out;

    const CommandResult refused = tool("--divider 2/5 " + shell_quoted(fixture) + " " + shell_quoted(out));
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_NE(refused.err.find("Sorry, i don't know how to apply patch to this file"), std::string::npos)
        << refused.err;
    EXPECT_TRUE(has_line_with(refused.err, target->name, "--repack")) << refused.err;

    const CommandResult repacked = tool("--divider 2/5 --repack " + shell_quoted(fixture) + " " + shell_quoted(out));
    // The boot block checks a sum of the decompression code before it unpacks
    // anything: where no rule for it holds, --repack cannot keep it and must refuse.
    if (const auto at = decompression_page_sum_at(made); at && !block_sum_from(made, *at - 0xFFE)) {
        EXPECT_EQ(repacked.status, 1) << repacked.out << repacked.err;
        EXPECT_NE(repacked.err.find("no rule Quendel knows for the sum the boot block keeps of it holds"),
                  std::string::npos)
            << repacked.err;
        EXPECT_FALSE(fs::exists(out));
        return;
    }
    ASSERT_EQ(repacked.status, 0) << repacked.out << repacked.err;
    const Bytes first = read_file(out);
    {
        SCOPED_TRACE("--divider 2/5 --repack on the fixture");
        expect_repacked(made, first, header, index, offset, kTwoFifthsRoutine);
    }
    if (HasFatalFailure()) return;

    const CommandResult again = tool("--divider 1/3 --repack " + shell_quoted(out) + " " + shell_quoted(out2));
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    SCOPED_TRACE("--divider 1/3 --repack on that output");
    expect_repacked(first, read_file(out2), header, index, offset, kThirdRoutine);
}

INSTANTIATE_TEST_SUITE_P(Award, RealImage, ::testing::ValuesIn(tested_image_names()), image_case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealImage);

// The table runs over what the folder says it holds: every file sources.tsv
// names is there, at the size it gives, and no other.
TEST(RealImages, FolderHoldsWhatItsSourcesList) {
    if (!fs::is_directory(kImages)) GTEST_SKIP() << "no real images at " << kImages.string();
    std::ifstream sources(kImages / "sources.tsv");
    ASSERT_TRUE(sources) << "no sources.tsv in " << kImages.string();
    std::string line;
    std::getline(sources, line);
    std::set<std::string> listed;
    while (std::getline(sources, line)) {
        std::stringstream fields(line);
        std::string name, repository, path, sha256, size;
        if (!std::getline(fields, name, '\t') || !std::getline(fields, repository, '\t') ||
            !std::getline(fields, path, '\t') || !std::getline(fields, sha256, '\t') || !std::getline(fields, size)) {
            ADD_FAILURE() << "sources.tsv line without five fields: " << line;
            continue;
        }
        listed.insert(name);
        std::error_code error;
        const auto found = fs::file_size(kImages / name, error);
        EXPECT_FALSE(error) << name << ": " << error.message();
        if (!error) {
            EXPECT_EQ(std::to_string(found), size) << name;
        }
    }
    EXPECT_FALSE(listed.empty());
    for (const std::string& name : image_names()) EXPECT_EQ(listed.count(name), 1u) << name << " is not in sources.tsv";
}

}  // namespace
}  // namespace quendel::test
