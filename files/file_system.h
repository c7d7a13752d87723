// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace quendel {

enum class FileKind {
    Missing,    ///< nothing at the name (or a dangling link)
    Regular,    ///< a plain file: written through a temporary file and a rename
    Directory,  ///< never opened as an image
    Other,      ///< device, FIFO, socket, console: read and written directly, never removed
};

/// What a name or an open file denotes, with enough identity to tell two names
/// of one file apart from two files.
struct FileStatus {
    FileKind kind = FileKind::Missing;
    std::uint64_t size = 0;
    std::uint64_t device = 0;   ///< volume
    std::uint64_t index = 0;    ///< file on that volume
    std::int64_t modified = 0;  ///< last write, in the system's units
    std::int64_t changed = 0;   ///< last change of contents or attributes, where the system keeps one
    bool same_file(const FileStatus& other) const {
        return kind != FileKind::Missing && other.kind != FileKind::Missing && device == other.device &&
               index == other.index;
    }
    /// Whether nothing tells that the file was written since `before` was taken.
    bool unchanged_since(const FileStatus& before) const {
        return same_file(before) && size == before.size && modified == before.modified && changed == before.changed;
    }
};

/// A new file beside the final one, holding the image until it is complete.
struct TempFile {
    std::FILE* file = nullptr;
    std::string path;  ///< empty while the file has no name (then nothing outlives the process)
    /// The folder, held open where the system allows: the file is named,
    /// renamed and removed relative to it, so a folder of the path swapped
    /// for a link since cannot send it anywhere else.
    std::shared_ptr<const int> folder;
};

/// How a call that can fail ended: `ok`, or why not, in the system's words.
/// Every result carries its own reason, so calls made on different threads
/// never see each other's.
struct Done {
    bool ok = true;
    std::string reason;
    explicit operator bool() const { return ok; }
};
inline Done failure(std::string reason) {
    return {false, std::move(reason)};
}

/// A stream opened, or why none was (`file` is nullptr).
struct Opened {
    std::FILE* file = nullptr;
    std::string reason;
};

enum class CopyOutcome { Copied, ReadFailed, WriteFailed, Interrupted };

/// How a copy ended and, when it failed, why, in the system's words.
struct CopyResult {
    CopyOutcome outcome = CopyOutcome::Copied;
    std::string reason;
};

/// The few file operations that differ between systems. The apply command does
/// all its file work through one of these, so tests can make any step fail.
/// A failing call says why in its result; no reason is kept between calls.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    /// Status of what `name` leads to, following symbolic links; Missing
    /// when it cannot be had.
    virtual FileStatus status(const std::string& name) = 0;
    virtual FileStatus status(std::FILE* file) = 0;
    /// Whether the names `a` and `b`, both existing, can be one file although
    /// their identities differ: the same folder and last name under the case
    /// rules of a file system whose identities belong to names, not files
    /// (FUSE exFAT gives each spelling of a name its own).
    virtual bool may_be_one_file(const std::string& a, const std::string& b) = 0;

    /// Opens an existing file for reading in binary mode. With `regular_only`
    /// anything but a plain file (FIFO, device, socket, console) is refused
    /// without waiting on it.
    virtual Opened open_read(const std::string& name, bool regular_only) = 0;
    /// Opens a device, FIFO or similar for writing in binary mode, without truncating or replacing it.
    virtual Opened open_write(const std::string& name) = 0;
    /// The standard streams, switched to binary where the system distinguishes;
    /// no stream when the program was started with it closed.
    virtual Opened standard_input() = 0;
    virtual Opened standard_output() = 0;

    /// The name a replacement must be renamed to: the end of a chain of
    /// symbolic links (existing or not), or `name` itself. Links in shared
    /// folders, on the way to the name's folder as at its end, are followed
    /// only where the system would let this user follow them.
    virtual Done final_target(const std::string& name, std::string& target) = 0;
    /// Whether an existing file may be replaced by this user: a read-only
    /// file stays protected although its folder would allow the rename, for
    /// a privileged user too.
    virtual Done may_replace(const std::string& target) = 0;
    /// Creates `temp`, a new file in the folder of `target`, without a name
    /// where the system allows or else exclusively under an unpredictable one,
    /// with the permission bits (and owner where allowed) of `target` when it
    /// is a plain file, never set-id or sticky bits, and nothing from a link.
    virtual Done create_temp(const std::string& target, TempFile& temp) = 0;
    /// Gives a complete temporary file that has no name yet a name beside
    /// `target`, so it can be renamed; sets `temp.path`.
    virtual Done name_temp(TempFile& /*temp*/, const std::string& /*target*/) { return {}; }
    /// Renames `temp` over `target` in one step. `temp.file` must be closed.
    virtual Done replace(const TempFile& temp, const std::string& target) = 0;
    /// Removes a named temporary file.
    virtual void remove(const TempFile& temp) = 0;

    /// Copies bytes [0, size) of `from`, opened by open_read(name), to the same
    /// offsets of `to`, inside the kernel where it can, in bounded steps that
    /// watch `stop`, keeping holes where the system can. A copy that does not
    /// complete leaves `to` empty. Runs on a thread of its own while the caller reads `from`
    /// through its stream, so it must neither use nor move that stream's
    /// position; where the system cannot read at an offset without moving it,
    /// the file is opened again by name, and must still be the same file.
    /// `copied` tells another thread how far it has got.
    virtual CopyResult copy(const std::string& name, std::FILE* from, std::FILE* to, std::uint64_t size,
                            const std::atomic<bool>& stop, std::atomic<std::uint64_t>& copied) = 0;
    /// Whether the file system that holds `target` has room for a copy of
    /// `from`: a copy made on speculation must not fill it.
    virtual bool room_for(std::FILE* /*from*/, const std::string& /*target*/) { return true; }
    /// Reads or writes exactly `size` bytes at `offset`, leaving the stream's position alone.
    virtual Done read_at(std::FILE* file, std::uint64_t offset, void* data, std::size_t size) = 0;
    virtual Done write_at(std::FILE* file, std::uint64_t offset, const void* data, std::size_t size) = 0;

    /// Why a read or write through a stream that has just failed on this
    /// thread failed (errno), in the system's words.
    virtual std::string stream_error() = 0;
};

/// This system's implementation. Names are UTF-8 on every system.
FileSystem& system_file_system();

/// Called first thing in main(): a standard stream the program was started
/// without gets a harmless stand-in, so no file opened later takes its place,
/// and is remembered as closed (standard_input() and standard_output() then
/// open nothing, with "standard input is closed" as the reason).
void reserve_standard_streams();

}  // namespace quendel
