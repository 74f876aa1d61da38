// Resource ids of the bootstrap.
#pragma once

#define IDR_RUNTIME_PACKAGE 101  // the language runtime's package, "RES" (absent when none is needed)
#define IDR_SETUP_PROGRAM 102    // VantorSetup.exe, "RES"
#define IDD_BOOTSTRAP_NOTICE 103
#define IDC_BOOTSTRAP_NOTICE_TEXT 1000
