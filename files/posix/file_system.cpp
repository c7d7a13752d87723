// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "files/file_system.h"
#include "files/posix/folder_walk.h"
#include "files/standard_streams.h"
#include "files/temp_name.h"

namespace quendel {
namespace {

// Small enough that a stop is seen within a few milliseconds.
constexpr std::size_t kCopyStep = 16 * 1024 * 1024;
constexpr std::size_t kFallbackBlock = 128 * 1024;

FileStatus status_from(const struct stat& st) {
    FileStatus status;
    status.kind = S_ISREG(st.st_mode) ? FileKind::Regular : S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::Other;
    status.size = static_cast<std::uint64_t>(st.st_size);
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.index = static_cast<std::uint64_t>(st.st_ino);
    status.modified = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    status.changed = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    return status;
}

// FUSE drivers may number inodes per name (exfat-fuse does): there a
// different number does not mean a different file.
bool identity_is_per_name(const std::string& name) {
    struct statfs volume {};
    return ::statfs(name.c_str(), &volume) == 0 && volume.f_type == FUSE_SUPER_MAGIC;
}

// The kernel cannot copy between these two files, but read and write can.
bool kernel_copy_unsupported(int error) {
    return error == EXDEV || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

class PosixFileSystem final : public FileSystem {
public:
    FileStatus status(const std::string& name) override {
        struct stat st {};
        if (::stat(name.c_str(), &st) != 0) return {};
        return status_from(st);
    }

    FileStatus status(std::FILE* file) override {
        struct stat st {};
        if (::fstat(fileno(file), &st) != 0) return {};
        return status_from(st);
    }

    Opened open_read(const std::string& name, bool regular_only) override {
        // Only looked at, not opened: opening a device may already act on it.
        struct stat st {};
        if (regular_only && ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            return not_a_file();
        }
        // O_NONBLOCK: a FIFO swapped in since must not hold the open either.
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
        if (fd < 0) return not_opened();
        if (regular_only) {
            const bool file = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
            if (!file || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
                ::close(fd);
                return not_a_file();
            }
        }
        return stream_of(fd, "rb");
    }

    Opened open_write(const std::string& name) override {
        // No O_CREAT and no O_TRUNC: this is for what already exists and is not a plain file.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return not_opened();
        struct stat st {};
        if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) {
            if (S_ISREG(st.st_mode)) errno = EEXIST;  // swapped for a file since it was looked at
            const Opened refused = not_opened();
            ::close(fd);
            return refused;
        }
        return stream_of(fd, "wb");
    }

    Opened standard_input() override { return standard_stream(stdin, "standard input is closed"); }
    Opened standard_output() override { return standard_stream(stdout, "standard output is closed"); }

    // Different numbers say different files, except where the file system
    // numbers names: there two spellings of one name in one folder are one file.
    bool may_be_one_file(const std::string& a, const std::string& b) override {
        const FileStatus first = status(a), second = status(b);
        if (first.kind == FileKind::Missing || second.kind == FileKind::Missing || first.device != second.device ||
            !identity_is_per_name(a)) {
            return false;
        }
        // Folders resolved by the kernel: "./", "//", ".." and links say nothing.
        char* first_path = ::realpath(a.c_str(), nullptr);
        char* second_path = ::realpath(b.c_str(), nullptr);
        const bool one =
            first_path == nullptr || second_path == nullptr || equal_ignoring_case(first_path, second_path);
        std::free(first_path);
        std::free(second_path);
        return one;  // when a name cannot be resolved, they may still be one
    }

    // The chain is walked by hand to learn the name to rename over, and so is
    // the way to its folder, so the kernel's rule for links in shared folders
    // (fs.protected_symlinks) holds for every link on the way, whatever the
    // machine's setting: in a sticky folder anyone may write to (/tmp), only
    // the follower's own links and the folder owner's are followed.
    Done final_target(const std::string& name, std::string& target) override {
        std::string path = name;
        int hops = 0;
        for (;;) {
            WalkedFolder folder;
            const Done walked = open_folder(path, hops, folder);
            if (!walked) return walked;
            const auto held = hold(folder.fd);
            struct stat st {};
            if (::fstatat(folder.fd, folder.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) return errno_failure();
                target = folder.where + folder.leaf;  // created by the rename, through any links that led here
                return kernel_follows(name);
            }
            if (!S_ISLNK(st.st_mode)) {
                target = folder.where + folder.leaf;
                return kernel_follows(name);
            }
            std::string to;
            const Done followed = follow_link(folder.fd, folder.where, folder.leaf, st, hops, to);
            if (!followed) return followed;
            path = to.front() == '/' ? to : folder.where + to;
        }
    }

    // Root too: faccessat() would let root write anything.
    Done may_replace(const std::string& target) override {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT ? Done{} : errno_failure();
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return errno_failure();
        if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) return failure("it is read-only");
        return {};
    }

    // Unnamed where the file system allows (O_TMPFILE): a run killed before the
    // image is complete leaves nothing behind. Elsewhere a hidden name. Made in
    // the folder the walk opened, never through a name looked up again.
    Done create_temp(const std::string& target, TempFile& temp) override {
        WalkedFolder walked;
        int hops = 0;
        const Done opened = open_folder(target, hops, walked);
        if (!opened) return opened;
        const int folder = walked.fd;
        const std::string& where = walked.where;
        const std::string& leaf = walked.leaf;
        const auto held = hold(folder);
        // What is at the name itself: a link swapped in since gives nothing.
        struct stat existing {};
        const bool replacing =
            ::fstatat(folder, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode);
        std::string path;
        // 0666 less the umask, as a new output would get.
        int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
                const std::string hidden = temp_name(leaf);
                path = where + hidden;
                // O_EXCL: never a file someone planted under the name.
                fd = ::openat(folder, hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
                if (fd < 0 && errno != EEXIST) break;
            }
        }
        if (fd < 0) return errno_failure();
        if (replacing) {
            // Only a privileged user may give a file away; otherwise it stays
            // ours. Set-id and sticky bits are never passed on: a copy of an
            // image has no business running as anyone.
            if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) errno = 0;
            if (::fchmod(fd, existing.st_mode & 0777) != 0) errno = 0;
        }
        std::FILE* file = ::fdopen(fd, "w+b");
        if (file == nullptr) {
            const Done failed = errno_failure();
            ::close(fd);
            if (!path.empty()) ::unlinkat(folder, last_name(path).c_str(), 0);
            return failed;
        }
        temp = {file, path, held};
        return {};
    }

    // The complete image gets its hidden name only now, for the rename.
    Done name_temp(TempFile& temp, const std::string& target) override {
        if (!temp.path.empty()) return {};
        const int folder = temp.folder != nullptr ? *temp.folder : AT_FDCWD;
        const std::string unnamed = "/proc/self/fd/" + std::to_string(fileno(temp.file));
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string hidden = temp_name(last_name(target));
            const std::string at = temp.folder != nullptr ? hidden : folder_of(target) + hidden;
            // Without /proc, only a privileged process may link by descriptor.
            if (::linkat(AT_FDCWD, unnamed.c_str(), folder, at.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                (errno == ENOENT && ::linkat(fileno(temp.file), "", folder, at.c_str(), AT_EMPTY_PATH) == 0)) {
                temp.path = folder_of(target) + hidden;
                return {};
            }
            if (errno != EEXIST) break;
        }
        return errno_failure();
    }

    Done replace(const TempFile& temp, const std::string& target) override {
        const bool renamed = temp.folder == nullptr ? ::rename(temp.path.c_str(), target.c_str()) == 0
                                                    : ::renameat(*temp.folder, last_name(temp.path).c_str(),
                                                                 *temp.folder, last_name(target).c_str()) == 0;
        return renamed ? Done{} : errno_failure();
    }

    void remove(const TempFile& temp) override {
        if (temp.folder == nullptr) {
            ::unlink(temp.path.c_str());
        } else {
            ::unlinkat(*temp.folder, last_name(temp.path).c_str(), 0);
        }
    }

    CopyResult copy(const std::string& /*name*/, std::FILE* from, std::FILE* to, std::uint64_t size,
                    const std::atomic<bool>& stop, std::atomic<std::uint64_t>& copied) override {
        const int in = fileno(from);
        const int out = fileno(to);
        if (std::fflush(to) != 0) return copy_failed(CopyOutcome::WriteFailed);
        const CopyResult result = copy_data(in, out, size, stop, copied);
        if (result.outcome == CopyOutcome::Copied) copied = size;
        // A copy that stops gives its space back at once, not when the search ends.
        if (result.outcome != CopyOutcome::Copied && ::ftruncate(out, 0) != 0) errno = 0;
        return result;
    }

    bool room_for(std::FILE* from, const std::string& target) override {
        struct stat st {};
        struct statvfs volume {};
        const std::string folder = folder_of(target).empty() ? "." : folder_of(target);
        if (::fstat(fileno(from), &st) != 0 || ::statvfs(folder.c_str(), &volume) != 0) return true;
        // Holes take no room in the copy either.
        const std::uint64_t needed =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), std::uint64_t{512} * st.st_blocks);
        return needed <= std::uint64_t{volume.f_bavail} * volume.f_frsize;
    }

    Done read_at(std::FILE* file, std::uint64_t offset, void* data, std::size_t size) override {
        char* bytes = static_cast<char*>(data);
        while (size > 0) {
            const ssize_t got = ::pread(fileno(file), bytes, size, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return errno_failure();
            if (got == 0) return failure("the file ended early");
            bytes += got;
            size -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
        return {};
    }

    Done write_at(std::FILE* file, std::uint64_t offset, const void* data, std::size_t size) override {
        return put_at(fileno(file), offset, data, size) ? Done{} : errno_failure();
    }

    std::string stream_error() override { return errno != 0 ? std::strerror(errno) : ""; }

private:
    // Copies the input's data and leaves its holes as holes, where the file
    // system tells them apart; the output ends up `size` bytes long.
    CopyResult copy_data(int in, int out, std::uint64_t size, const std::atomic<bool>& stop,
                         std::atomic<std::uint64_t>& copied) {
        // Looking for holes moves a file offset: a description of our own, not
        // the search's. A file with every block allocated has none to look for.
        struct stat held {};
        const bool may_have_holes = ::fstat(in, &held) != 0 || std::uint64_t{512} * held.st_blocks < size;
        const int probe =
            may_have_holes ? ::open(("/proc/self/fd/" + std::to_string(in)).c_str(), O_RDONLY | O_CLOEXEC) : -1;
        auto next = [&](std::uint64_t from, int whence) {
            if (probe < 0) return whence == SEEK_DATA ? from : size;
            const off_t at = ::lseek(probe, static_cast<off_t>(from), whence);
            if (at >= 0) return std::min(size, static_cast<std::uint64_t>(at));
            if (errno == ENXIO) return size;  // no data past `from`
            return whence == SEEK_DATA ? from : size;
        };
        CopyResult result;
        bool in_kernel = true;  // until the kernel says it cannot copy these files
        for (std::uint64_t offset = 0; offset < size && result.outcome == CopyOutcome::Copied;) {
            const std::uint64_t data = next(offset, SEEK_DATA);
            if (data >= size) break;
            const std::uint64_t hole = std::max(next(data, SEEK_HOLE), data + 1);
            result = copy_range(in, out, data, std::min(hole, size), stop, copied, in_kernel);
            offset = hole;
        }
        if (probe >= 0) ::close(probe);
        if (result.outcome != CopyOutcome::Copied) return result;
        struct stat st {};
        if (::fstat(in, &st) != 0) return copy_failed(CopyOutcome::ReadFailed);
        if (static_cast<std::uint64_t>(st.st_size) < size) return {CopyOutcome::ReadFailed, kShorter};
        if (::ftruncate(out, static_cast<off_t>(size)) != 0) return copy_failed(CopyOutcome::WriteFailed);
        return {};
    }

    // Bytes [begin, end) of `in` to the same offsets of `out`, in the kernel
    // where it can, in steps that watch `stop`.
    static CopyResult copy_range(int in, int out, std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop,
                                 std::atomic<std::uint64_t>& copied, bool& in_kernel) {
        off_t in_offset = static_cast<off_t>(begin);
        off_t out_offset = static_cast<off_t>(begin);
        std::vector<char> buffer;
        while (static_cast<std::uint64_t>(out_offset) < end) {
            // Holes before it count as copied: the ranges come in order.
            copied = static_cast<std::uint64_t>(out_offset);
            if (stop) return {CopyOutcome::Interrupted, ""};
            const std::size_t step = static_cast<std::size_t>(
                std::min<std::uint64_t>(kCopyStep, end - static_cast<std::uint64_t>(out_offset)));
            if (in_kernel) {
                const ssize_t copied = ::copy_file_range(in, &in_offset, out, &out_offset, step, 0);
                if (copied > 0) continue;
                // An early end may be a file system that reports no data: let read() decide.
                if (copied == 0 || kernel_copy_unsupported(errno)) {
                    in_kernel = false;
                    continue;
                }
                if (errno == EINTR) continue;
                const bool writing = errno == ENOSPC || errno == EDQUOT || errno == EFBIG || errno == EROFS;
                return copy_failed(writing ? CopyOutcome::WriteFailed : CopyOutcome::ReadFailed);
            }
            buffer.resize(kFallbackBlock);
            const ssize_t got = ::pread(in, buffer.data(), std::min(step, buffer.size()), in_offset);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return copy_failed(CopyOutcome::ReadFailed);
            if (got == 0) return {CopyOutcome::ReadFailed, kShorter};
            if (!put_at(out, static_cast<std::uint64_t>(out_offset), buffer.data(), static_cast<std::size_t>(got))) {
                return copy_failed(CopyOutcome::WriteFailed);
            }
            in_offset += got;
            out_offset += got;
        }
        return {};
    }

    // Writes all of `data`, or fails with the reason in errno.
    static bool put_at(int fd, std::uint64_t offset, const void* data, std::size_t size) {
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t put = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
            if (put < 0 && errno == EINTR) continue;
            if (put == 0) errno = EIO;
            if (put <= 0) return false;
            bytes += put;
            size -= static_cast<std::size_t>(put);
            offset += static_cast<std::uint64_t>(put);
        }
        return true;
    }

    static constexpr const char* kShorter = "the file became shorter while it was copied";
    static CopyResult copy_failed(CopyOutcome outcome) { return {outcome, std::strerror(errno)}; }

    static Opened standard_stream(std::FILE* stream, const char* closed) {
        if (standard_stream_closed_at_start(fileno(stream))) return {nullptr, closed};
        return {stream, ""};
    }
    static Opened not_a_file() { return {nullptr, "it is not a file"}; }
    static Opened not_opened() { return {nullptr, std::strerror(errno)}; }
    // The stream over `fd`; the descriptor is closed when there is none.
    static Opened stream_of(int fd, const char* mode) {
        std::FILE* file = ::fdopen(fd, mode);
        if (file != nullptr) return {file, ""};
        const Opened failed = not_opened();
        ::close(fd);
        return failed;
    }
};

}  // namespace

FileSystem& system_file_system() {
    static PosixFileSystem files;
    return files;
}

}  // namespace quendel
