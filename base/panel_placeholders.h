// SPDX-License-Identifier: MIT
#pragma once
// What the processor panel shows where nothing is known: the dialog's
// template starts with these, and the probe gives them for a processor it
// cannot read. "Procesor" and "unknow" are the program's own spellings, kept
// on purpose.

namespace quendel {

constexpr const char* kUnknownProcessor = "Procesor not supported";
constexpr const char* kUnknownSpeed = "unknow Mhz";
constexpr const char* kUnknownSize = "unknow KB";

}  // namespace quendel
