// SPDX-License-Identifier: MIT
#include "patch/routines/routines.h"

#include <cstring>

namespace quendel {

const DividerSetting* find_divider_setting(const char* label) {
    if (label == nullptr) return nullptr;
    for (const DividerSetting& row : kDividerSettings) {
        if (std::strcmp(row.label, label) == 0) return &row;
    }
    return nullptr;
}

const DividerSetting* find_divider_by_indexes(std::uint8_t first_index, std::uint8_t second_index) {
    for (const DividerSetting& row : kDividerSettings) {
        if (row.first_index == first_index && row.second_index == second_index) return &row;
    }
    return nullptr;
}

}  // namespace quendel
