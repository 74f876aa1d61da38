#include "dialogs/autoclose_dlg.h"

#include "res/resource.h"
#include "system/setup_log.h"
#include "win32/wide_text.h"

cautoclosedlg::cautoclosedlg(ProcessScanner& processes) : processes_(processes) {}

BOOL cautoclosedlg::OnInitDialog() {
  // The list box sorts the lines.
  for (const ProcessEntry& entry : m_processes) {
    const std::wstring line = win32::Wide(entry.exePath);
    ::SendMessageW(Item(IDC_PROGRAM_LIST), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
  }
  return TRUE;
}

bool cautoclosedlg::OnButtonClicked(int id, HWND button) {
  if (id == IDC_AUTO_CLOSE) {
    OnOK();
    return true;
  }
  return ModalDialog::OnButtonClicked(id, button);
}

void cautoclosedlg::OnOK() {
  SetupLog("the listed programs are ended: the person pressed the button");
  processes_.TerminateListed(m_processes);
  End(IDOK);
}

void cautoclosedlg::AnswerForNobody() {
  SetupLog("the listed programs are ended: nobody answered");
  processes_.TerminateListed(m_processes);
  End(IDOK);
}

void cautoclosedlg::OnCancel() {}

bool cautoclosedlg::OnClose() {
  SetupLog("the listed programs are ended: the person closed the window");
  processes_.TerminateListed(m_processes);
  return true;  // the close command that would follow does nothing: the dialog stays
}
