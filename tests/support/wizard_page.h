// Which page of the setup program's wizard a window shows, as a person tells them apart.
#pragma once

#include <windows.h>

#include "res/resource.h"
#include "robot.h"

namespace testing_support {

// 0: the welcome page (the install button and the notice); 1: the installing page (the progress bar
// and the status box); 2: the finished page ("完成" on the last button).
inline bool OnWizardPage(HWND wizard, int page) {
  switch (page) {
    case 0:
      return robot::IsControlVisible(wizard, IDC_INSTALL) && robot::IsControlVisible(wizard, IDC_NOTICE);
    case 1:
      return robot::IsControlVisible(wizard, IDC_PROGRESS) && robot::IsControlVisible(wizard, IDC_STATUS);
    default:
      return robot::ControlText(wizard, IDC_CANCEL_FINISH) == L"完成";
  }
}

}  // namespace testing_support
