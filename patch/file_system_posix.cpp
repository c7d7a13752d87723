// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "patch/file_system.h"
#include "patch/standard_streams.h"
#include "patch/temp_name.h"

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
    return status;
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// ".NAME.XXXXXXXXXXXX" beside `target`, the name cut so it stays within NAME_MAX.
std::string hidden_name(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    std::string path =
        folder_of(target) + "." + (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, 200) + ".";
    return path + unpredictable_suffix();
}

// The kernel cannot copy between these two files, but read and write can.
bool kernel_copy_unsupported(int error) {
    return error == EXDEV || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

class PosixFileSystem final : public FileSystem {
public:
    FileStatus status(const std::string& name) override {
        struct stat st {};
        if (::stat(name.c_str(), &st) != 0) return fail_status();
        return status_from(st);
    }

    FileStatus status(std::FILE* file) override {
        struct stat st {};
        if (::fstat(fileno(file), &st) != 0) return fail_status();
        return status_from(st);
    }

    std::FILE* open_read(const std::string& name, bool regular_only) override {
        // Only looked at, not opened: opening a device may already act on it.
        struct stat st {};
        if (regular_only && ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            return not_a_file();
        }
        // O_NONBLOCK: a FIFO swapped in since must not hold the open either.
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
        if (fd < 0) return fail_file();
        if (regular_only) {
            const bool file = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
            if (!file || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
                ::close(fd);
                return not_a_file();
            }
        }
        std::FILE* file = ::fdopen(fd, "rb");
        if (file == nullptr) {
            remember();
            ::close(fd);
        }
        return file;
    }

    std::FILE* open_write(const std::string& name) override {
        // No O_CREAT and no O_TRUNC: this is for what already exists and is not a plain file.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return fail_file();
        struct stat st {};
        if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) {
            if (S_ISREG(st.st_mode)) errno = EEXIST;  // swapped for a file since it was looked at
            remember();
            ::close(fd);
            return nullptr;
        }
        std::FILE* file = ::fdopen(fd, "wb");
        if (file == nullptr) {
            remember();
            ::close(fd);
        }
        return file;
    }

    std::FILE* standard_input() override { return standard_stream(stdin, "standard input is closed"); }
    std::FILE* standard_output() override { return standard_stream(stdout, "standard output is closed"); }

    // The chain is walked by hand to learn the name to rename over, so the
    // kernel's rule for links in shared folders (fs.protected_symlinks) is
    // applied here too, whatever the machine's setting: in a sticky folder
    // anyone may write to (/tmp), only the follower's own links and the
    // folder owner's are followed. The kernel then has the last word.
    bool final_target(const std::string& name, std::string& target) override {
        std::string path = name;
        for (int hops = 0; hops < 40; ++hops) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) {
                if (errno != ENOENT) return fail();
                target = path;  // created by the rename, through any links that led here
                return kernel_follows(name);
            }
            if (!S_ISLNK(st.st_mode)) {
                target = path;
                return kernel_follows(name);
            }
            if (!may_follow(path, st)) return false;
            std::vector<char> link(static_cast<std::size_t>(std::max<off_t>(st.st_size, 255)) + 1);
            const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
            if (length < 0) return fail();
            const std::string to(link.data(), static_cast<std::size_t>(length));
            path = to.front() == '/' ? to : folder_of(path) + to;
        }
        errno = ELOOP;
        return fail();
    }

    bool may_replace(const std::string& target) override {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 && errno == ENOENT) return true;
        return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0 || fail();
    }

    // Unnamed where the file system allows (O_TMPFILE): a run killed before the
    // image is complete leaves nothing behind. Elsewhere a hidden name.
    TempFile create_temp(const std::string& target) override {
        struct stat existing {};
        const bool replacing = ::stat(target.c_str(), &existing) == 0;
        const std::string folder = folder_of(target);
        std::string path;
        // 0666 less the umask, as a new output would get.
        int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
                path = hidden_name(target);
                // O_EXCL: never a file someone planted under the name.
                fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd < 0 && errno != EEXIST) break;
            }
        }
        if (fd < 0) {
            remember();
            return {};
        }
        if (replacing) {
            // Owner first: changing it clears set-id bits that fchmod then restores.
            // Only a privileged user may give a file away; otherwise it stays ours.
            if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) errno = 0;
            if (::fchmod(fd, existing.st_mode & 07777) != 0) errno = 0;
        }
        std::FILE* file = ::fdopen(fd, "w+b");
        if (file == nullptr) {
            remember();
            ::close(fd);
            if (!path.empty()) ::unlink(path.c_str());
            return {};
        }
        return {file, path};
    }

    // The complete image gets its hidden name only now, for the rename.
    bool name_temp(TempFile& temp, const std::string& target) override {
        if (!temp.path.empty()) return true;
        const std::string unnamed = "/proc/self/fd/" + std::to_string(fileno(temp.file));
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string path = hidden_name(target);
            // Without /proc, only a privileged process may link by descriptor.
            if (::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                (errno == ENOENT && ::linkat(fileno(temp.file), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)) {
                temp.path = path;
                return true;
            }
            if (errno != EEXIST) break;
        }
        return fail();
    }

    bool replace(const std::string& temp, const std::string& target) override {
        return ::rename(temp.c_str(), target.c_str()) == 0 || fail();
    }

    void remove(const std::string& path) override { ::unlink(path.c_str()); }

    CopyOutcome copy(const std::string& /*name*/, std::FILE* from, std::FILE* to, std::uint64_t size,
                     const std::atomic<bool>& stop, std::atomic<std::uint64_t>& copied) override {
        const int in = fileno(from);
        const int out = fileno(to);
        if (std::fflush(to) != 0) return remember_outcome(CopyOutcome::WriteFailed);
        const CopyOutcome outcome = copy_data(in, out, size, stop, copied);
        if (outcome == CopyOutcome::Copied) copied = size;
        // A copy that stops gives its space back at once, not when the search ends.
        if (outcome != CopyOutcome::Copied && ::ftruncate(out, 0) != 0) errno = 0;
        return outcome;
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

    bool read_at(std::FILE* file, std::uint64_t offset, void* data, std::size_t size) override {
        char* bytes = static_cast<char*>(data);
        while (size > 0) {
            const ssize_t got = ::pread(fileno(file), bytes, size, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return fail();
            if (got == 0) {
                error_ = "the file ended early";
                return false;
            }
            bytes += got;
            size -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
        return true;
    }

    bool write_at(std::FILE* file, std::uint64_t offset, const void* data, std::size_t size) override {
        return write_at_fd(fileno(file), offset, data, size);
    }

    bool write_at_fd(int fd, std::uint64_t offset, const void* data, std::size_t size) {
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t put = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return fail();
            bytes += put;
            size -= static_cast<std::size_t>(put);
            offset += static_cast<std::uint64_t>(put);
        }
        return true;
    }

    void stream_failed() override { error_ = errno != 0 ? std::strerror(errno) : ""; }
    std::string last_error() const override { return error_; }

private:
    // Copies the input's data and leaves its holes as holes, where the file
    // system tells them apart; the output ends up `size` bytes long.
    CopyOutcome copy_data(int in, int out, std::uint64_t size, const std::atomic<bool>& stop,
                          std::atomic<std::uint64_t>& copied) {
        // Looking for holes moves a file offset: a description of our own, not the search's.
        const int probe = ::open(("/proc/self/fd/" + std::to_string(in)).c_str(), O_RDONLY | O_CLOEXEC);
        auto next = [&](std::uint64_t from, int whence) {
            if (probe < 0) return whence == SEEK_DATA ? from : size;
            const off_t at = ::lseek(probe, static_cast<off_t>(from), whence);
            if (at >= 0) return std::min(size, static_cast<std::uint64_t>(at));
            if (errno == ENXIO) return size;  // no data past `from`
            return whence == SEEK_DATA ? from : size;
        };
        CopyOutcome outcome = CopyOutcome::Copied;
        bool in_kernel = true;  // until the kernel says it cannot copy these files
        for (std::uint64_t offset = 0; offset < size && outcome == CopyOutcome::Copied;) {
            const std::uint64_t data = next(offset, SEEK_DATA);
            if (data >= size) break;
            const std::uint64_t hole = std::max(next(data, SEEK_HOLE), data + 1);
            outcome = copy_range(in, out, data, std::min(hole, size), stop, copied, in_kernel);
            offset = hole;
        }
        if (probe >= 0) ::close(probe);
        if (outcome != CopyOutcome::Copied) return outcome;
        struct stat st {};
        if (::fstat(in, &st) != 0) return remember_outcome(CopyOutcome::ReadFailed);
        if (static_cast<std::uint64_t>(st.st_size) < size) {
            error_ = "the file became shorter while it was copied";
            return CopyOutcome::ReadFailed;
        }
        if (::ftruncate(out, static_cast<off_t>(size)) != 0) return remember_outcome(CopyOutcome::WriteFailed);
        return CopyOutcome::Copied;
    }

    // Bytes [begin, end) of `in` to the same offsets of `out`, in the kernel
    // where it can, in steps that watch `stop`.
    CopyOutcome copy_range(int in, int out, std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop,
                           std::atomic<std::uint64_t>& copied, bool& in_kernel) {
        off_t in_offset = static_cast<off_t>(begin);
        off_t out_offset = static_cast<off_t>(begin);
        std::vector<char> buffer;
        while (static_cast<std::uint64_t>(out_offset) < end) {
            // Holes before it count as copied: the ranges come in order.
            copied = static_cast<std::uint64_t>(out_offset);
            if (stop) return CopyOutcome::Interrupted;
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
                return remember_outcome(writing ? CopyOutcome::WriteFailed : CopyOutcome::ReadFailed);
            }
            buffer.resize(kFallbackBlock);
            const ssize_t got = ::pread(in, buffer.data(), std::min(step, buffer.size()), in_offset);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return remember_outcome(CopyOutcome::ReadFailed);
            if (got == 0) {
                error_ = "the file became shorter while it was copied";
                return CopyOutcome::ReadFailed;
            }
            if (!write_at_fd(out, static_cast<std::uint64_t>(out_offset), buffer.data(),
                             static_cast<std::size_t>(got))) {
                return CopyOutcome::WriteFailed;
            }
            in_offset += got;
            out_offset += got;
        }
        return CopyOutcome::Copied;
    }

    std::FILE* standard_stream(std::FILE* stream, const char* closed) {
        if (!standard_stream_closed_at_start(fileno(stream))) return stream;
        error_ = closed;
        return nullptr;
    }
    void remember() { error_ = std::strerror(errno); }
    bool fail() {
        remember();
        return false;
    }
    FileStatus fail_status() {
        remember();
        return {};
    }
    // fs.protected_symlinks' rule for the link at `path`, with `link` its lstat.
    bool may_follow(const std::string& path, const struct stat& link) {
        struct stat folder {};
        const std::string parent = folder_of(path).empty() ? "." : folder_of(path);
        if (::stat(parent.c_str(), &folder) != 0) return fail();
        const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
        if (!shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid) return true;
        error_ = path + " is a link another user made in a folder anyone may write to";
        return false;
    }

    // Opening the name as a path follows its links as any program would.
    bool kernel_follows(const std::string& name) {
        const int fd = ::open(name.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT || fail();
        ::close(fd);
        return true;
    }

    std::FILE* not_a_file() {
        error_ = "it is not a file";
        return nullptr;
    }
    std::FILE* fail_file() {
        remember();
        return nullptr;
    }
    CopyOutcome remember_outcome(CopyOutcome outcome) {
        remember();
        return outcome;
    }

    std::string error_;
};

}  // namespace

FileSystem& system_file_system() {
    static PosixFileSystem files;
    return files;
}

}  // namespace quendel
