// SPDX-License-Identifier: MIT
#include <fstream>
#include <map>

#include "tests/system_cpu_info.h"

namespace quendel::test {

// The first block of /proc/cpuinfo. On AMD, the kernel's "cache size" is the L2 size.
SystemCpuInfo system_cpu_info() {
    std::map<std::string, std::string> fields;
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line) && !line.empty()) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(" \t"));
            s.erase(s.find_last_not_of(" \t") + 1);
            return s;
        };
        fields[trim(line.substr(0, colon))] = trim(line.substr(colon + 1));
    }
    SystemCpuInfo info;
    info.vendor = fields["vendor_id"];
    if (!fields["cpu MHz"].empty()) info.mhz = std::stod(fields["cpu MHz"]);
    if (!fields["cache size"].empty()) info.l2_kb = static_cast<unsigned>(std::stoul(fields["cache size"]));
    return info;
}

}  // namespace quendel::test
