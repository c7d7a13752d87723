// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "files/file_system.h"

namespace quendel {

/// The folder part of `path`, ending in '/', or "" for none.
std::string folder_of(const std::string& path);
/// The last name of `path`.
std::string last_name(const std::string& path);
/// Equal under Unicode's simple case mapping, as exFAT's up-case table has it.
bool equal_ignoring_case(const std::string& a, const std::string& b);

/// A folder held open; closed with the last TempFile or walk that holds it.
std::shared_ptr<const int> hold(int fd);

/// The failure errno describes.
Done errno_failure();

/// The folder that holds a path's last name, opened by open_folder().
struct WalkedFolder {
    int fd = -1;
    std::string where;  ///< the folder as walked: "" for the current one, else ending in '/'
    std::string leaf;   ///< the last name
};

/// Opens the folder that holds `path`'s last name. Each link on the way is
/// read here and followed only under the shared-folder rule, and each folder
/// opened without following links: one swapped for a link after it was
/// looked at makes the walk fail instead of leading elsewhere. `hops` counts
/// the links followed, over several walks of one chain.
Done open_folder(const std::string& path, int& hops, WalkedFolder& walked);

/// Reads the link `name` in `folder` (walked as `where`, `link` its lstat)
/// into `to`, if this user may follow it: in a sticky folder anyone may
/// write to, only a link of the follower's own or of the folder's owner.
Done follow_link(int folder, const std::string& where, const std::string& name, const struct stat& link, int& hops,
                 std::string& to);

/// Whether opening `name` as a path, following its links as any program
/// would, fails for another reason than a missing last name.
Done kernel_follows(const std::string& name);

}  // namespace quendel
