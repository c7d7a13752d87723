// SPDX-License-Identifier: MIT
#pragma once
// The program's resource data in plain types, for tests that cannot include
// the framework's headers beside <windows.h>.

#include <string>
#include <vector>

namespace quendel::test {

struct IconRows {
    int size;
    std::vector<std::string> rows;  ///< '0'..'f' palette indexes, '.' transparent
};
/// The images of icon `id`, in the order the resource data gives them.
std::vector<IconRows> icon_images(unsigned id);

/// The version data: "CompanyName" and the other string fields, and the numbers.
struct VersionData {
    std::vector<std::pair<std::string, std::string>> strings;
    int file_version[4];
    int product_version[4];
};
VersionData version_data();

/// The main icon's resource id.
unsigned main_icon_id();

}  // namespace quendel::test
