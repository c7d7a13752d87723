// SPDX-License-Identifier: MIT
// The Windows executables carry the program's icon and version data as real
// resources, as Explorer reads them, made from the same resource data as the
// dialogs.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/resource_data.h"

namespace quendel::test {
namespace {

#pragma pack(push, 2)
// Layout of one entry in an RT_GROUP_ICON resource. Packing at 2 makes it 14 bytes, the stride
// between entries after the 6-byte header. Natural alignment would pad it to 16 and misread every
// entry after the first.
struct GroupIconEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

/// The command-line companion names itself; the dialog program's names are the version data's.
struct Executable {
    std::string path;
    std::string file_description, internal_name, original_filename;  ///< empty: the version data's own
};

void PrintTo(const Executable& executable, std::ostream* out) {
    *out << executable.path;
}

// The command-line companion is always tested. The dialog program is tested only when the build
// defines its path.
std::vector<Executable> executables() {
    std::vector<Executable> all = {
        {QUENDEL_PATCH_PATH, "Quendel command-line companion", "quendel-patch", "quendel-patch.exe"}};
#ifdef QUENDEL_DIALOG_PATH
    all.push_back({QUENDEL_DIALOG_PATH, "", "", ""});
#endif
    return all;
}

class Resources : public ::testing::TestWithParam<Executable> {
protected:
    void SetUp() override {
        // Loading as a data file maps the executable for resource lookups without running any of
        // its code.
        module_ = LoadLibraryExA(GetParam().path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr) << GetParam().path;
    }
    void TearDown() override {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    // Copies the resource's bytes out. It returns an empty vector when no resource of that type
    // and id exists, which callers catch through the size.
    std::vector<std::uint8_t> resource(LPCSTR type, WORD id) const {
        HRSRC found = FindResourceA(module_, MAKEINTRESOURCEA(id), type);
        if (found == nullptr) return {};
        const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module_, found)));
        return std::vector<std::uint8_t>(data, data + SizeofResource(module_, found));
    }
    HMODULE module_ = nullptr;
};

// Palette index or '.' for each pixel of a 4-bit icon image: colour bits and
// mask bits, both bottom-up rows padded to 32 bits.
std::vector<std::string> decode(const std::vector<std::uint8_t>& image, int size) {
    BITMAPINFOHEADER header;
    std::memcpy(&header, image.data(), sizeof header);
    // The colour bits start after the header and a palette of 16 four-byte entries.
    const std::size_t colours = header.biSize + 16 * 4;
    // For a 32-pixel image, each colour row is (128+31)/32*4 = 16 bytes and each mask row is
    // (32+31)/32*4 = 4 bytes. For 16 pixels, the rows are 8 and 4 bytes.
    const std::size_t colour_row = (static_cast<std::size_t>(size) * 4 + 31) / 32 * 4;
    const std::size_t mask_row = (static_cast<std::size_t>(size) + 31) / 32 * 4;
    const std::size_t mask = colours + colour_row * static_cast<std::size_t>(size);
    // Any pixel the loop fails to set would stay '?' and fail the comparison.
    std::vector<std::string> rows(static_cast<std::size_t>(size), std::string(static_cast<std::size_t>(size), '?'));
    for (int y = 0; y < size; ++y) {
        const std::size_t stored = static_cast<std::size_t>(size - 1 - y);
        for (int x = 0; x < size; ++x) {
            // .at throws on a truncated image rather than reading past its end.
            const std::uint8_t pair = image.at(colours + stored * colour_row + static_cast<std::size_t>(x / 2));
            // The high nibble holds the left pixel of each pair.
            const int index = x % 2 == 0 ? pair >> 4 : pair & 0x0F;
            // A set mask bit marks the pixel as transparent. The most significant bit is the
            // leftmost pixel of its byte.
            const bool transparent =
                (image.at(mask + stored * mask_row + static_cast<std::size_t>(x / 8)) & (0x80 >> (x % 8))) != 0;
            rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
                transparent ? '.' : "0123456789abcdef"[index];
        }
    }
    return rows;
}

TEST_P(Resources, IconHoldsTheResourceDataImagesIn16Colours) {
    const std::vector<std::uint8_t> group = resource(RT_GROUP_ICON, static_cast<WORD>(main_icon_id()));
    ASSERT_GE(group.size(), 6u) << "no icon " << main_icon_id();
    const std::vector<IconRows> expected = icon_images(main_icon_id());
    // The image count is the little-endian word at bytes 4–5, after the reserved and type words.
    const WORD count = static_cast<WORD>(group[4] | group[5] << 8);
    ASSERT_EQ(count, expected.size());
    for (std::size_t i = 0; i < count; ++i) {
        GroupIconEntry entry;
        std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
        SCOPED_TRACE(testing::Message() << "image " << int{entry.width});
        EXPECT_EQ(entry.width, expected[i].size);
        EXPECT_EQ(entry.height, expected[i].size);
        EXPECT_EQ(entry.colours, 16);
        EXPECT_EQ(entry.bit_count, 4);
        const std::vector<std::uint8_t> image = resource(RT_ICON, entry.id);
        // The RT_ICON resource must be exactly the size the group entry declares.
        ASSERT_EQ(image.size(), entry.bytes);
        EXPECT_EQ(decode(image, expected[i].size), expected[i].rows);
    }
    // And Windows itself takes it as the program's icon.
    EXPECT_NE(LoadImageA(module_, MAKEINTRESOURCEA(main_icon_id()), IMAGE_ICON, 32, 32, 0), nullptr);
}

TEST_P(Resources, VersionDataAsExplorerShowsIt) {
    const std::string& path = GetParam().path;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // Querying "\\" yields the fixed-size version block.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    const VersionData data = version_data();
    // Packs major and minor into the high word and build and revision into the low word. For
    // example, {1,2,3,4} gives 0x00010002 and 0x00030004.
    const auto packed = [](const int(&v)[4], DWORD& high, DWORD& low) {
        high = static_cast<DWORD>(v[0] << 16 | v[1]);
        low = static_cast<DWORD>(v[2] << 16 | v[3]);
    };
    DWORD high = 0, low = 0;
    packed(data.file_version, high, low);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    packed(data.product_version, high, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);

    // Key and value are copied, so an override changes only this comparison, not the version data.
    for (auto [key, value] : data.strings) {
        if (key == "FileDescription" && !GetParam().file_description.empty()) value = GetParam().file_description;
        if (key == "InternalName" && !GetParam().internal_name.empty()) value = GetParam().internal_name;
        if (key == "OriginalFilename" && !GetParam().original_filename.empty()) value = GetParam().original_filename;
        char* text = nullptr;
        // Only the US English, Unicode string table is searched. Strings placed under another
        // language block would fail here.
        const std::string query = "\\StringFileInfo\\040904B0\\" + key;
        ASSERT_TRUE(VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length)) << key;
        EXPECT_EQ(std::string(text), value) << key;
    }
}

// Test names allow only letters, digits and underscores, hence "quendel_patch". The empty internal
// name marks the dialog program.
INSTANTIATE_TEST_SUITE_P(Executables, Resources, ::testing::ValuesIn(executables()), [](const auto& info) {
    return info.param.internal_name.empty() ? "Quendel" : "quendel_patch";
});

}  // namespace
}  // namespace quendel::test
