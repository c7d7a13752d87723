// SPDX-License-Identifier: MIT
#pragma once

#include "platform/mfc.h"

/// The application: shows the main dialog once, then ends.
class CBiosPatchApp : public CWinApp {
public:
    CBiosPatchApp() = default;
    BOOL InitApplication() override;
    BOOL InitInstance() override;
    int ExitInstance() override { return m_nExitCode; }

private:
    int m_nExitCode = 0;

public:
    DECLARE_MESSAGE_MAP()
};
