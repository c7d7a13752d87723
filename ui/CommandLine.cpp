// SPDX-License-Identifier: MIT
#include "ui/CommandLine.h"

#include <cstring>

#include "quendel_version.h"

// Each flag arrives without its leading '-', so "--help" is seen as "-help" and "-h" as "h"; help
// and version override a refusal, e.g. "-x --version" ends as PrintVersion.
void CBiosPatchCommandLineInfo::ParseParam(const char* pszParam, BOOL bFlag, BOOL bLast) {
    if (!bFlag) {
        // Plain arguments go to the base class, which takes the first as the file to open.
        CCommandLineInfo::ParseParam(pszParam, bFlag, bLast);
        return;
    }
    // Help and version win over whatever else was given, as they do in quendel-patch.
    if (std::strcmp(pszParam, "-help") == 0 || std::strcmp(pszParam, "h") == 0) {
        m_nAction = Action::PrintHelp;
    } else if (std::strcmp(pszParam, "-version") == 0) {
        if (m_nAction != Action::PrintHelp) m_nAction = Action::PrintVersion;
    } else if (m_nAction == Action::OpenDialog) {
        m_nAction = Action::Refuse;
        // The '-' is put back, so "-x" is stored as "-x" and "--foo" as "--foo".
        m_strRefused = std::string("-") + pszParam;
    }
}

std::string quendel_help_text() {
    return "Usage: Quendel [FILE]\n"
           "Open the dialog that writes a copy of an Athlon board's BIOS image whose L2\n"
           "cache divider is fixed, with FILE as its input image.\n"
           "\n"
           "  -h, --help     print this help and exit\n"
           "      --version  print the version and exit\n"
           "\n"
           "quendel-patch does the same work on a terminal.\n";
}

std::string quendel_version_text() {
    return "Quendel " QUENDEL_VERSION "\n";
}
