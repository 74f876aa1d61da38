#include "win32/dialog.h"

#include <vector>

#include "win32/owners.h"
#include "win32/wide_text.h"

namespace win32 {

namespace {

// Messages whose result a dialog procedure returns directly instead of through DWLP_MSGRESULT.
bool ReturnsResultDirectly(UINT message) {
  switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
    case WM_INITDIALOG:
      return true;
    default:
      return false;
  }
}

}  // namespace

HWND Dialog::CreateFromTemplate(UINT template_id, HWND parent) {
  return ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(template_id), parent, Proc,
                              reinterpret_cast<LPARAM>(this));
}

INT_PTR ModalDialog::DoModal(UINT template_id, HWND parent) {
  ended_ = false;
  result_ = -1;
  HWND disabled_owner = nullptr;
  if (parent && ::IsWindowEnabled(parent)) {
    ::EnableWindow(parent, FALSE);
    disabled_owner = parent;
  }
  HWND window = CreateFromTemplate(template_id, parent);
  // Asked to end before its window existed: PostEnd found nothing to post to.
  if (window && end_requested_) End(requested_result_);
  if (window) {
    MSG msg;
    while (!ended_ && hwnd()) {
      BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
      if (got == 0) {
        ::PostQuitMessage(static_cast<int>(msg.wParam));  // leave WM_QUIT for the loop outside
        break;
      }
      if (got == -1) break;
      if (!::IsDialogMessageW(hwnd(), &msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
    }
  }
  if (disabled_owner) ::EnableWindow(disabled_owner, TRUE);
  if (HWND w = hwnd()) ::DestroyWindow(w);
  return window ? result_ : -1;
}

void ModalDialog::End(INT_PTR result) {
  HWND w = hwnd();
  if (!w || ended_) return;
  result_ = result;
  ended_ = true;
  ::PostMessageW(w, WM_NULL, 0, 0);  // wake the loop if this came from outside a message
}

void ModalDialog::PostEnd(INT_PTR result) {
  // The flag first, then the window: either DoModal sees the flag after creating the window, or
  // this sees the window and posts to it.
  requested_result_ = result;
  end_requested_ = true;
  // A window that is gone, or whose handle was given to another window meanwhile, ignores the
  // message: only our procedure knows kMsgEndModal.
  if (HWND w = hwnd()) ::PostMessageW(w, kMsgEndModal, 0, 0);
}

bool ModelessDialog::Create(UINT template_id, HWND parent) { return CreateFromTemplate(template_id, parent) != nullptr; }

void ModelessDialog::Destroy() {
  if (HWND w = hwnd()) ::DestroyWindow(w);
}

std::string Dialog::ItemText(int id) const {
  HWND item = Item(id);
  int length = ::GetWindowTextLengthW(item);
  if (length <= 0) return std::string();
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
  int got = ::GetWindowTextW(item, buffer.data(), length + 1);
  return Narrow(std::wstring_view(buffer.data(), got > 0 ? static_cast<std::size_t>(got) : 0));
}

void Dialog::SetItemText(int id, const std::string& text) { ::SetDlgItemTextW(hwnd(), id, Wide(text).c_str()); }

void Dialog::ShowItem(int id, bool show) { ::ShowWindow(Item(id), show ? SW_SHOW : SW_HIDE); }

void Dialog::EnableItem(int id, bool enable) { ::EnableWindow(Item(id), enable ? TRUE : FALSE); }

bool Dialog::IsChecked(int id) const { return ::SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void Dialog::SetCheck(int id, bool checked) {
  ::SendMessageW(Item(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

INT_PTR CALLBACK Dialog::Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Dialog* self;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lparam);
    ::SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_ = hwnd;
  } else {
    self = reinterpret_cast<Dialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
  }
  if (!self) return FALSE;
  try {
    return self->Dispatch(message, wparam, lparam);
  } catch (...) {
    // Nothing may unwind through the system's code; the message counts as not handled.
    return FALSE;
  }
}

bool Dialog::OnCommand(int code, int id, HWND control) {
  // Enter and Escape arrive as IDOK and IDCANCEL with code 0.
  if (code == BN_CLICKED) return OnButtonClicked(id, control);
  return false;
}

bool Dialog::OnButtonClicked(int id, HWND) {
  switch (id) {
    case IDOK:
      OnOK();
      return true;
    case IDCANCEL:
      OnCancel();
      return true;
    default:
      return false;
  }
}

INT_PTR Dialog::Dispatch(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_COMMAND:
      return OnCommand(HIWORD(wparam), LOWORD(wparam), reinterpret_cast<HWND>(lparam)) ? TRUE : FALSE;
    case WM_CLOSE:
      return OnClose() ? TRUE : FALSE;
    case WM_TIMER:
      OnTimer(wparam);
      return TRUE;
    case kMsgEndModal:
      OnEndRequested();
      return TRUE;
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(hwnd(), DWLP_USER, 0);
      hwnd_ = nullptr;
      OnDestroyed();
      return FALSE;
    default:
      break;
  }
  LRESULT result = 0;
  if (!OnMessage(message, wparam, lparam, &result)) return FALSE;
  if (ReturnsResultDirectly(message)) return static_cast<INT_PTR>(result);
  ::SetWindowLongPtrW(hwnd(), DWLP_MSGRESULT, result);
  return TRUE;
}

int ScaleToDpi(int pixels_at_96, HWND window) {
  const WindowDC dc(window);
  const int dpi = dc.get() ? ::GetDeviceCaps(dc.get(), LOGPIXELSY) : 0;
  return dpi > 0 ? ::MulDiv(pixels_at_96, dpi, 96) : pixels_at_96;
}

}  // namespace win32
