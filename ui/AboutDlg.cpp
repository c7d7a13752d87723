// SPDX-License-Identifier: MIT
#include "ui/AboutDlg.h"

// The map is empty, so every message falls through to CDialog's handlers.
BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
END_MESSAGE_MAP()
