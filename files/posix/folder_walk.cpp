// SPDX-License-Identifier: MIT
#include "files/posix/folder_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <deque>
#include <vector>

#include "base/utf16.h"

namespace quendel {
namespace {

// The UTF-8 name as code points, every lead byte's pattern read, overlong or
// not: may_be_one_file errs toward one file. A byte that is no part of a
// sequence stands for itself, above every code point.
std::u32string code_points(const std::string& name) {
    // A byte that decode_utf8 cannot read becomes 0x110000 plus the byte, so a stray 0xFF becomes
    // 0x1100FF: it is above every real code point and equals only the same stray byte.
    std::u32string points;
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        const long point = decode_utf8(name, at, Utf8Reading::AnyLead);
        points += static_cast<char32_t>(point < 0 ? 0x110000 + byte : point);
    }
    return points;
}

// Gives at least one name and keeps empty ones: "a//b/" gives "a", "", "b", "", and "" gives one
// empty name. open_folder takes the last name as the leaf.
std::deque<std::string> split(const std::string& path) {
    std::deque<std::string> names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        names.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return names;
        start = slash + 1;
    }
}

// The folder above `where`, which holds no link.
std::string parent_of(const std::string& where) {
    if (where == "/") return where;
    // "" or a path already ending in "../" cannot be trimmed, so one more "../" is added.
    if (where.empty() || (where.size() >= 3 && where.compare(where.size() - 3, 3, "../") == 0)) return where + "../";
    // Searches from before the closing slash: "a/b/" finds the slash at index 1 and gives "a/",
    // and "a/" finds none and gives "".
    const std::size_t slash = where.rfind('/', where.size() - 2);
    return slash == std::string::npos ? std::string() : where.substr(0, slash + 1);
}

}  // namespace

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string last_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
    // Made once for all calls. If it cannot be made, only ASCII letters are folded.
    static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    std::u32string left = code_points(a), right = code_points(b);
    for (std::u32string* points : {&left, &right}) {
        for (char32_t& point : *points) {
            if (point < 0x80) {
                point = static_cast<char32_t>(std::toupper(static_cast<int>(point)));
            } else if (point < 0x110000 && unicode != nullptr) {
                point = static_cast<char32_t>(::towupper_l(static_cast<wint_t>(point), unicode));
            }
        }
    }
    return left == right;
}

std::shared_ptr<const int> hold(int fd) {
    // The descriptor is closed when the last shared_ptr copy goes, not when this one does.
    return std::shared_ptr<const int>(new int(fd), [](const int* held) {
        ::close(*held);
        delete held;
    });
}

Done errno_failure() {
    return failure(std::strerror(errno));
}

Done open_folder(const std::string& path, int& hops, WalkedFolder& walked) {
    std::deque<std::string> names = split(path);
    const bool absolute = !path.empty() && path.front() == '/';
    std::string where = absolute ? "/" : "";
    int folder = ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return errno_failure();
    // Closes the folder on every way out but success.
    auto give_up = [&](Done why) {
        ::close(folder);
        return why;
    };
    // Stops with one name left, the leaf. Folders and link targets are consumed before it.
    while (names.size() > 1) {
        const std::string name = names.front();
        names.pop_front();
        // Empty names from doubled or leading slashes, and ".", leave the folder as it is.
        if (name.empty() || name == ".") continue;
        struct stat st {};
        if (name != ".." && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return give_up(errno_failure());
        }
        if (name != ".." && S_ISLNK(st.st_mode)) {
            std::string to;
            const Done followed = follow_link(folder, where, name, st, hops, to);
            if (!followed) return give_up(followed);
            const std::deque<std::string> more = split(to);
            // The link's names replace it at the front. If "a/l/f" has l pointing to "x/y", then
            // x, y and f remain. A relative target goes on from the folder that holds the link.
            names.insert(names.begin(), more.begin(), more.end());
            // follow_link fails on an empty target, so front() has a character.
            if (to.front() == '/') {
                const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (root < 0) return give_up(errno_failure());
                ::close(folder);
                folder = root;
                where = "/";
            }
            continue;
        }
        const int next = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return give_up(errno_failure());
        ::close(folder);
        folder = next;
        where = name == ".." ? parent_of(where) : where + name + "/";
    }
    const std::string leaf = names.empty() ? std::string() : names.front();
    // A path ending in '/' leaves an empty leaf, which names a folder rather than a name within
    // one.
    if (leaf.empty()) return give_up(failure(std::strerror(EISDIR)));
    // From here the caller owns `folder` through `walked.fd`.
    walked = {folder, where, leaf};
    return {};
}

Done follow_link(int folder, const std::string& where, const std::string& name, const struct stat& link, int& hops,
                 std::string& to) {
    // `hops` is shared by the caller's walks, so the limit of 40 counts the whole chain.
    if (++hops > 40) return failure(std::strerror(ELOOP));
    struct stat holder {};
    if (::fstat(folder, &holder) != 0) return errno_failure();
    // Sticky and writable by others, as /tmp usually is.
    const bool shared = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
    if (shared && link.st_uid != ::geteuid() && link.st_uid != holder.st_uid) {
        return failure(where + name + " is a link another user made in a folder anyone may write to");
    }
    // One byte more than the lstat size, and never less than 256.
    std::vector<char> text(static_cast<std::size_t>(std::max<off_t>(link.st_size, 255)) + 1);
    const ssize_t length = ::readlinkat(folder, name.c_str(), text.data(), text.size());
    if (length < 0) return errno_failure();
    if (length == 0) return failure(std::strerror(ENOENT));
    to.assign(text.data(), static_cast<std::size_t>(length));
    return {};
}

Done kernel_follows(const std::string& name) {
    const int fd = ::open(name.c_str(), O_PATH | O_CLOEXEC);
    // Only a missing last name counts as success. Any other failure along the followed path is
    // reported.
    if (fd < 0) return errno == ENOENT ? Done{} : errno_failure();
    ::close(fd);
    return {};
}

}  // namespace quendel
