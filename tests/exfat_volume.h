// SPDX-License-Identifier: MIT
#pragma once
// An exFAT file system served by FUSE (exfat-fuse) from a loop device: the one
// kind of driver that gives each spelling of a name an inode of its own, so
// "a.bin" and "./A.BIN" look like two files although they are one.

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/test_support.h"

namespace quendel::test {

// Sets up the volume in its constructor and takes it down in its destructor; when any step fails,
// mounted() stays false and why_not() holds the reason, so a test can skip.
class ExfatVolume {
public:
    explicit ExfatVolume(const TempDir& dir) : image_(dir.file("exfat.img")), mount_(dir.file("exfat")) {
        if (::geteuid() != 0) {
            why_not_ = "mounting an exFAT volume needs root";
            return;
        }
        // Each tool is looked up through the shell's command -v, and the first one missing stops
        // the setup.
        for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup"}) {
            if (run_command(std::string("command -v ") + tool).status != 0) {
                why_not_ = std::string(tool) + " is not installed (Debian packages exfatprogs, exfat-fuse, mount)";
                return;
            }
        }
        if (!std::filesystem::exists("/dev/fuse")) {
            why_not_ = "/dev/fuse is missing: FUSE is not available here";
            return;
        }
        std::filesystem::create_directory(mount_);
        // A 16 MiB image is made and formatted in one shell command; a failure there is passed on
        // as the loop result, so one check covers both steps.
        const CommandResult made =
            run_command("truncate -s 16M " + shell_quoted(image_) + " && mkfs.exfat " + shell_quoted(image_));
        const CommandResult loop = made.status == 0 ? run_command("losetup -f --show " + shell_quoted(image_)) : made;
        if (loop.status != 0) {
            why_not_ = "no loop device for an exFAT image: " + loop.err;
            return;
        }
        // losetup --show prints the device name and a newline, and only the text before the first
        // newline is kept.
        device_ = loop.out.substr(0, loop.out.find('\n'));
        const CommandResult mounted =
            run_command("mount.exfat-fuse " + shell_quoted(device_) + " " + shell_quoted(mount_));
        if (mounted.status != 0) {
            why_not_ = "mount.exfat-fuse failed: " + mounted.err;
            return;
        }
        mounted_ = true;
    }

    // Unmounts before detaching the loop device, which the mount still uses; each step runs only
    // if the setup got that far.
    ~ExfatVolume() {
        if (mounted_) run_command("umount " + shell_quoted(mount_));
        if (!device_.empty()) run_command("losetup -d " + shell_quoted(device_));
    }

    // Copying is refused so that only one object unmounts the volume and detaches its device.
    ExfatVolume(const ExfatVolume&) = delete;
    ExfatVolume& operator=(const ExfatVolume&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    const std::string& path() const { return mount_; }
    // Joins with a plain slash and no normalising, so a name keeps its own spelling such as
    // "./A.BIN".
    std::string file(const std::string& name) const { return mount_ + "/" + name; }

private:
    std::string image_, mount_, device_, why_not_;
    bool mounted_ = false;
};

}  // namespace quendel::test
