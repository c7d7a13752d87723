// SPDX-License-Identifier: MIT
#include "platform/mfc.h"

namespace afx_layer {

CString title_from_module_path(const std::string& path) {
    // Backslash, slash and colon all end a folder, and the last dot starts the extension:
    // C:\bin\tool.v2.exe gives tool.v2.
    const std::size_t slash = path.find_last_of("\\/:");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return CString(name);
}

}  // namespace afx_layer
