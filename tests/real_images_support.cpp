// SPDX-License-Identifier: MIT
#include "tests/real_images_support.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace quendel::test {
namespace {

std::size_t le16(const Bytes& bytes, std::size_t at) {
    return static_cast<std::size_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint64_t le32(const Bytes& bytes, std::size_t at) {
    return le16(bytes, at) | static_cast<std::uint64_t>(le16(bytes, at + 2)) << 16;
}

/// The level 0 or 1 module whose header starts at `at`, when its method reads
/// -lh?-, its header sum is good and its data lies inside the image.
std::optional<ChainModule> read_module(const Bytes& image, std::size_t at) {
    if (at + 24 > image.size()) return std::nullopt;
    const std::size_t size = image[at];
    if (size < 22 || at + 2 + size > image.size()) return std::nullopt;
    if (image[at + 2] != '-' || image[at + 3] != 'l' || image[at + 4] != 'h' || image[at + 6] != '-')
        return std::nullopt;
    const int level = image[at + 20];
    if (level > 1 || sum8(image, at + 2, at + 2 + size) != image[at + 1]) return std::nullopt;
    const std::size_t name_length = image[at + 21];
    if (22 + name_length > size) return std::nullopt;

    std::size_t data = at + 2 + size;
    if (level == 1) {
        // Level 1 counts its extended headers in the packed size.
        for (std::size_t next = le16(image, at + size); next != 0; next = le16(image, data - 2)) {
            if (next < 3 || data + next > image.size()) return std::nullopt;
            data += next;
        }
    }
    const std::uint64_t end = at + 2 + size + le32(image, at + 7);
    if (end > image.size() || end < data) return std::nullopt;

    ChainModule module;
    module.header = at;
    module.end = static_cast<std::size_t>(end);
    module.trailer_end = module.end;
    module.method.assign(image.begin() + static_cast<std::ptrdiff_t>(at + 2),
                         image.begin() + static_cast<std::ptrdiff_t>(at + 7));
    const auto name = image.begin() + static_cast<std::ptrdiff_t>(at + 22);
    module.name.assign(name, name + static_cast<std::ptrdiff_t>(name_length));
    module.name = module.name.substr(0, module.name.find('\0'));
    return module;
}

std::string text_at(std::size_t offset) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%zx", offset);
    return text;
}

}  // namespace

std::uint8_t sum8(const Bytes& bytes, std::size_t from, std::size_t to) {
    unsigned sum = 0;
    for (std::size_t at = from; at < to; ++at) sum += bytes[at];
    return static_cast<std::uint8_t>(sum);
}

std::vector<ChainModule> walk_chain(const Bytes& image, std::size_t from) {
    std::optional<ChainModule> module;
    for (std::size_t at = from; at < image.size() && !module; ++at) module = read_module(image, at);
    std::vector<ChainModule> chain;
    while (module) {
        chain.push_back(*module);
        ChainModule& last = chain.back();
        const std::size_t at = last.end;
        if (at < image.size() && image[at] == 0) {
            last.trailer_end = at + 1;
            module = read_module(image, at + 1);
            if (!module && at + 2 < image.size()) {
                module = read_module(image, at + 2);
                if (module || module_sum_holds(image, last)) last.trailer_end = at + 2;
            }
        } else {
            module = read_module(image, at);
        }
    }
    return chain;
}

std::vector<ChainModule> chain_holding(const Bytes& image, std::size_t header) {
    for (std::vector<ChainModule> chain = walk_chain(image); !chain.empty();
         chain = walk_chain(image, chain_end(chain))) {
        for (const ChainModule& module : chain) {
            if (module.header == header) return chain;
        }
    }
    return {};
}

std::size_t chain_start(const std::vector<ChainModule>& chain) {
    return chain.empty() ? 0 : chain.front().header;
}

std::size_t chain_end(const std::vector<ChainModule>& chain) {
    return chain.empty() ? 0 : chain.back().trailer_end;
}

bool module_sum_holds(const Bytes& image, const ChainModule& module) {
    return module.end + 1 < image.size() && image[module.end] == 0 &&
           image[module.end + 1] == sum8(image, module.header, module.end);
}

std::optional<std::size_t> decompression_page_sum_at(const Bytes& image) {
    static const std::string banner = "Award Decompression Bios";
    const std::string text(image.begin(), image.end());
    const std::size_t found = text.find(banner);
    if (found == std::string::npos) return std::nullopt;
    const std::size_t at = (found / 4096 + 1) * 4096 - 2;
    if (at >= image.size()) return std::nullopt;
    return at;
}

std::optional<std::string> find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        std::error_code ignored;
        if (std::filesystem::is_regular_file(candidate, ignored)) return candidate.string();
    }
    return std::nullopt;
}

Bytes archive_of(const Bytes& image, const std::vector<ChainModule>& modules) {
    Bytes archive;
    for (const ChainModule& module : modules) {
        archive.insert(archive.end(), image.begin() + static_cast<std::ptrdiff_t>(module.header),
                       image.begin() + static_cast<std::ptrdiff_t>(module.end));
    }
    archive.push_back(0);
    return archive;
}

std::string lhasa_test(const std::string& lhasa, const TempDir& dir, const Bytes& archive, std::size_t members) {
    const std::string file = dir.file("chain.lzh");
    write_file(file, archive);
    const CommandResult result = run_command(shell_quoted(lhasa) + " t " + shell_quoted(file));
    std::size_t tested = 0;
    for (std::size_t at = result.out.find("- Tested"); at != std::string::npos;
         at = result.out.find("- Tested", at + 1)) {
        ++tested;
    }
    if (result.status == 0 && tested == members) return {};
    return "lhasa t: status " + std::to_string(result.status) + ", " + std::to_string(tested) + " of " +
           std::to_string(members) + " members tested\n" + result.out + result.err;
}

Bytes lhasa_unpack(const std::string& lhasa, const TempDir& dir, const Bytes& image, const ChainModule& module) {
    const std::string file = dir.file("module.lzh");
    write_file(file, archive_of(image, {module}));
    const CommandResult result = run_command(shell_quoted(lhasa) + " -pq " + shell_quoted(file));
    if (result.status != 0) {
        throw std::runtime_error("lhasa cannot unpack \"" + module.name + "\" at " + text_at(module.header) + ": " +
                                 result.err);
    }
    return Bytes(result.out.begin(), result.out.end());
}

std::map<std::string, std::string> parse_facts(const std::string& line) {
    std::map<std::string, std::string> facts;
    std::stringstream words(line);
    std::string word;
    while (words >> word) {
        const std::size_t equals = word.find('=');
        if (equals != std::string::npos) facts[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return facts;
}

std::string hex_bytes(const Bytes& bytes) {
    std::string text;
    char digits[3];
    for (std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text;
}

std::string compare_bytes(const Bytes& expected, std::size_t expected_at, const Bytes& actual, std::size_t actual_at,
                          std::size_t size) {
    if (expected_at + size > expected.size() || actual_at + size > actual.size()) return "range outside the image";
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (expected[expected_at + i] == actual[actual_at + i]) continue;
        if (differing++ == 0) first = i;
    }
    if (differing == 0) return {};
    return std::to_string(differing) + " of " + std::to_string(size) + " bytes differ, the first at " +
           text_at(actual_at + first) + " (expected " + text_at(expected[expected_at + first]) + ", found " +
           text_at(actual[actual_at + first]) + ")";
}

std::string not_free(const Bytes& bytes, std::size_t from, std::size_t to) {
    std::size_t count = 0, first = 0;
    for (std::size_t at = from; at < to; ++at) {
        if (bytes[at] == 0xFF) continue;
        if (count++ == 0) first = at;
    }
    if (count == 0) return {};
    return std::to_string(count) + " bytes of " + text_at(from) + "-" + text_at(to) + " are not 0xFF, the first at " +
           text_at(first);
}

std::string image_case_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

}  // namespace quendel::test
