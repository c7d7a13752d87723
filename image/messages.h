// SPDX-License-Identifier: MIT
#pragma once
// The texts the apply command and quendel-patch show, in one place. The
// wording ("a input", "i don't know") is the program's own, kept on purpose.

#include <cstdint>
#include <cstdio>
#include <string>

namespace quendel::messages {

constexpr const char* kCantOpen = "Can't open %s!!!";
constexpr const char* kCantRead = "Can't read %s!!! Nothing was patched.";
/// --check writes nothing, so it says nothing about patching.
constexpr const char* kCantReadToCheck = "Can't read %s!!!";
constexpr const char* kCantWrite = "Can't write %s!!! Nothing was patched.";
constexpr const char* kSameFile = "Input BIOS name must be different than Output BIOS name";
constexpr const char* kNotFound = "Sorry, i don't know how to apply patch to this file";
constexpr const char* kNoInputName = "Please, provide a input BIOS name";
constexpr const char* kNoOutputName = "Please, provide a output BIOS name";
constexpr const char* kNoDivider = "Please, select a divider";
constexpr const char* kPatched = "Patch applied";
/// The question the system's Save As dialog asks about an existing file; the
/// dialog asks it of a name typed, too.
constexpr const char* kReplaceQuestion = "%s already exists.\nDo you want to replace it?";
/// A run stopped by Ctrl-C, or by the dialog's Escape while it copies.
constexpr const char* kInterrupted = "Interrupted; nothing was patched.";

/// "0x1a3", or with `digits` at least that many hex digits: how offsets, sums
/// and CRCs are written.
inline std::string hex(std::uint64_t value, int digits = 0) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

/// `format` with its "%s" replaced by `name`.
inline std::string with_name(const char* format, const std::string& name) {
    std::string text = format;
    text.replace(text.find("%s"), 2, name);
    return text;
}

}  // namespace quendel::messages
