// "CA客户端安装/升级需要关闭如下程序": lists the running programs that hold files the installation is
// about to replace, and closes them. Its one way out is "自动关闭", which terminates every listed
// program; the close box terminates them too but leaves the dialog open; Escape does nothing.
#pragma once

#include "win32/dialog.h"
#include "system/process_scan.h"

class cautoclosedlg : public win32::ModalDialog {
 public:
  explicit cautoclosedlg(ProcessScanner& processes = SystemProcessScanner());

  // The programs to show and to close, as a scan listed them; filled by the caller before the dialog
  // runs. Only a program that is still the one listed is ever terminated (ProcessScanner::TerminateListed).
  ProcessList m_processes;

  // Ends the listed programs, as its button does.
  void AnswerForNobody() override;

 protected:
  BOOL OnInitDialog() override;
  bool OnButtonClicked(int id, HWND button) override;
  void OnOK() override;
  void OnCancel() override;
  bool OnClose() override;

 private:
  ProcessScanner& processes_;
};
