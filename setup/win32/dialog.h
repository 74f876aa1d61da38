// Dialogs on templates of the program's resources, after 7-Zip's CPP/Windows/Control/Dialog.h: one
// dialog procedure stores the object at WM_INITDIALOG and forwards to virtual handlers; button
// clicks reach OnButtonClicked. ModalDialog and ModelessDialog differ only in how they are started
// and ended. No exception crosses into Win32: the procedure catches at its edge.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

namespace win32 {

class Dialog {
 public:
  virtual ~Dialog() = default;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // The window while it exists, else nullptr. May be read from any thread.
  HWND hwnd() const { return hwnd_.load(); }
  HWND Item(int id) const { return ::GetDlgItem(hwnd(), id); }

  // Control helpers; texts are UTF-8.
  std::string ItemText(int id) const;
  void SetItemText(int id, const std::string& text);
  void ShowItem(int id, bool show);
  void EnableItem(int id, bool enable);
  bool IsChecked(int id) const;
  void SetCheck(int id, bool checked);

 protected:
  Dialog() = default;

  // Return TRUE to let the system set the default focus.
  virtual BOOL OnInitDialog() { return TRUE; }
  // WM_COMMAND; return true when handled. The default sends button clicks to OnButtonClicked.
  virtual bool OnCommand(int code, int id, HWND control);
  // A click of button id (also Enter as IDOK and Escape as IDCANCEL); return true when handled.
  // The default sends IDOK to OnOK and IDCANCEL to OnCancel.
  virtual bool OnButtonClicked(int id, HWND button);
  virtual void OnOK() {}
  virtual void OnCancel() {}
  // WM_CLOSE; return true when handled (otherwise the system turns it into IDCANCEL).
  virtual bool OnClose() { return false; }
  virtual void OnTimer(UINT_PTR /*id*/) {}
  // Any other message. Return true when handled, with *result as the message's result.
  virtual bool OnMessage(UINT /*message*/, WPARAM /*wparam*/, LPARAM /*lparam*/, LRESULT* /*result*/) { return false; }
  // Called when the window is gone (WM_NCDESTROY).
  virtual void OnDestroyed() {}

  // Creates the window on the calling thread; nullptr when the template cannot be used.
  HWND CreateFromTemplate(UINT template_id, HWND parent);
  // Messages of the base classes themselves, beyond what a dialog of ours uses.
  static constexpr UINT kMsgEndModal = WM_APP + 0x3F00;

 private:
  static INT_PTR CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR Dispatch(UINT message, WPARAM wparam, LPARAM lparam);
  // kMsgEndModal arrived; nothing for a modeless dialog.
  virtual void OnEndRequested() {}

  std::atomic<HWND> hwnd_{nullptr};
};

// Runs on the calling thread in a loop of its own until End.
class ModalDialog : public Dialog {
 public:
  // Returns what End was given, or -1 when the dialog could not be created. The window shows only
  // if its template or its initialisation makes it visible (DialogBoxParam would always show it;
  // a silent run must be able to stay hidden).
  INT_PTR DoModal(UINT template_id, HWND parent = nullptr);
  // Ends the dialog with result; on the dialog's own thread.
  void End(INT_PTR result);
  // From any thread: the dialog ends with result at its next message, or at once when it starts
  // after this call. Once asked, it cannot be run again.
  void PostEnd(INT_PTR result);
  // In an unattended run, when nobody answered in time: the dialog gives its unattended answer, on
  // its own thread. By default what Enter does.
  virtual void AnswerForNobody() { OnOK(); }

 protected:
  void OnOK() override { End(IDOK); }
  void OnCancel() override { End(IDCANCEL); }

 private:
  void OnEndRequested() override { End(requested_result_); }

  bool ended_ = false;
  INT_PTR result_ = -1;
  // Set by PostEnd, on any thread.
  std::atomic<bool> end_requested_{false};
  std::atomic<INT_PTR> requested_result_{-1};
};

// Lives without a loop of its own, on a thread that handles messages, until Destroy or the end of
// the object: its window must not outlive it, or the procedure would reach freed memory.
class ModelessDialog : public Dialog {
 public:
  ~ModelessDialog() override { Destroy(); }
  // False when the dialog could not be created.
  bool Create(UINT template_id, HWND parent = nullptr);
  void Destroy();

 protected:
  void OnOK() override { Destroy(); }
  void OnCancel() override { Destroy(); }
};

// pixels_at_96: a size in pixels as drawn at 96 DPI; returns the same size at the DPI of window's
// screen. The programs declare themselves DPI-aware, so nothing they draw is scaled for them.
int ScaleToDpi(int pixels_at_96, HWND window);

}  // namespace win32
