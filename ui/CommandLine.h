// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/mfc.h"

/// What `Quendel [FILE]` asks for: the dialog with FILE as its input image
/// (a file dropped on the program arrives so on Windows), or a text to print.
class CBiosPatchCommandLineInfo : public CCommandLineInfo {
public:
    enum class Action { OpenDialog, PrintHelp, PrintVersion, Refuse };

    void ParseParam(const char* pszParam, BOOL bFlag, BOOL bLast) override;

    Action m_nAction = Action::OpenDialog;
    /// The option refused, as given.
    std::string m_strRefused;
};

/// `Quendel --help`.
std::string quendel_help_text();
/// `Quendel --version`.
std::string quendel_version_text();
