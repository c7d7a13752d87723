// SPDX-License-Identifier: MIT
#include "tests/resource_data.h"

#include <algorithm>

#include "platform/resources.h"
#include "res/resource.h"

namespace quendel::test {

// Returns the images of the first icon whose id matches, each with its size and its rows copied as
// strings. Returns an empty list when no icon has that id.
std::vector<IconRows> icon_images(unsigned id) {
    std::vector<IconRows> images;
    const auto& icons = afx_layer::resources().icons;
    const auto icon = std::find_if(icons.begin(), icons.end(), [id](const IconResource& r) { return r.id == id; });
    if (icon == icons.end()) return images;
    for (const IconImage& image : icon->images) images.push_back({image.size, {image.rows.begin(), image.rows.end()}});
    return images;
}

// Builds the string pairs in a fixed order from kVersionInfo; the two version arrays are copied
// element by element.
VersionData version_data() {
    const VersionInfo& v = kVersionInfo;
    VersionData data{{{"CompanyName", v.company_name},
                      {"FileDescription", v.file_description},
                      {"InternalName", v.internal_name},
                      {"LegalCopyright", v.legal_copyright},
                      {"OriginalFilename", v.original_filename},
                      {"ProductName", v.product_name}},
                     {},
                     {}};
    std::copy(std::begin(v.file_version), std::end(v.file_version), data.file_version);
    std::copy(std::begin(v.product_version), std::end(v.product_version), data.product_version);
    return data;
}

// Gives the id of the main icon, so that tests can use it without the resource header.
unsigned main_icon_id() {
    return IDR_MAINFRAME;
}

}  // namespace quendel::test
