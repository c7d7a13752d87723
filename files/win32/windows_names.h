// SPDX-License-Identifier: MIT
#pragma once
// Windows only: what a name means to Windows before anything is opened by it
// (DOS device names, device paths, pipes) and the "\\?\" form that lifts
// the length limit.

#include <string>

#include "files/file_system.h"

namespace quendel {

/// "\\.\", "\\?\" or "\??\" in front: the system's own namespace, where
/// no DOS device names apply.
bool device_path(const std::wstring& name);
/// "\\?\" or "\??\" in front: taken exactly as written, with no length limit.
bool literal_name(const std::wstring& name);
/// The DOS device ("NUL", "COM1") a name means in any folder, case or
/// extension ("C:\x\nul.txt"); empty for any other name.
std::wstring dos_device(const std::wstring& name);
/// Whether a name can lead to a plain file at all: not a pipe, mailslot,
/// console or device.
bool may_be_plain_file(const std::wstring& name);
/// A full path in the form Windows takes as written.
std::wstring long_form(const std::wstring& full);
/// The full path of `name`; false with the system's last error set.
bool full_path_of(const std::wstring& name, std::wstring& full);

/// The C runtime's words for the usual failures, as on other systems;
/// Windows' own, in UTF-8, for what only Windows has.
std::string describe_error(unsigned long error);
/// `name` as Windows takes it, exactly, or why it cannot be taken.
Done system_name(const std::string& name, std::wstring& wide);

}  // namespace quendel
