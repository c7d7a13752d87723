// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "files/file_system.h"

namespace quendel::test {

/// The system's files, call for call: a fake overrides only the calls it changes.
class ForwardingFiles : public FileSystem {
public:
    FileStatus status(const std::string& name) override { return real_.status(name); }
    FileStatus status(std::FILE* file) override { return real_.status(file); }
    bool may_be_one_file(const std::string& a, const std::string& b) override { return real_.may_be_one_file(a, b); }
    Opened open_read(const std::string& name, bool regular_only) override {
        return real_.open_read(name, regular_only);
    }
    Opened open_write(const std::string& name) override { return real_.open_write(name); }
    Opened standard_input() override { return real_.standard_input(); }
    Opened standard_output() override { return real_.standard_output(); }
    Done final_target(const std::string& name, std::string& target) override {
        return real_.final_target(name, target);
    }
    Done may_replace(const std::string& target) override { return real_.may_replace(target); }
    Done create_temp(const std::string& target, TempFile& temp) override { return real_.create_temp(target, temp); }
    Done name_temp(TempFile& temp, const std::string& target) override { return real_.name_temp(temp, target); }
    Done replace(const TempFile& temp, const std::string& target) override { return real_.replace(temp, target); }
    void remove(const TempFile& temp) override { real_.remove(temp); }
    CopyResult copy(const std::string& name, std::FILE* from, std::FILE* to, std::uint64_t size,
                    const std::atomic<bool>& stop, std::atomic<std::uint64_t>& copied) override {
        return real_.copy(name, from, to, size, stop, copied);
    }
    bool room_for(std::FILE* from, const std::string& target) override { return real_.room_for(from, target); }
    Done read_at(std::FILE* file, std::uint64_t offset, void* data, std::size_t size) override {
        return real_.read_at(file, offset, data, size);
    }
    Done write_at(std::FILE* file, std::uint64_t offset, const void* data, std::size_t size) override {
        return real_.write_at(file, offset, data, size);
    }
    std::string stream_error() override { return real_.stream_error(); }

protected:
    FileSystem& real_ = system_file_system();
};

}  // namespace quendel::test
