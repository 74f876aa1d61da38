#include "dialogs/note_dlg.h"

#include "res/resource.h"

BOOL CNoteDlg::OnInitDialog() {
  if (!m_strText.empty()) SetItemText(IDC_NOTE_TEXT, m_strText);
  return TRUE;
}
