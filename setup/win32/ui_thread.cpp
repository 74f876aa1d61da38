#include "win32/ui_thread.h"

namespace win32 {

namespace {

constexpr UINT kMsgRun = WM_APP + 1;  // lparam: the std::function to run
constexpr wchar_t kWindowClass[] = L"VantorUiThreadCalls";

}  // namespace

UiThreadCalls::UiThreadCalls(std::function<void()> before_each)
    : thread_(::GetCurrentThreadId()),
      before_each_(std::move(before_each)),
      done_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      closed_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  WNDCLASSEXW cls = {};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = WindowProc;
  cls.hInstance = ::GetModuleHandleW(nullptr);
  cls.lpszClassName = kWindowClass;
  ::RegisterClassExW(&cls);  // fails harmlessly once registered
  window_.reset(::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr));
  if (window_) ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

UiThreadCalls::~UiThreadCalls() { Close(); }

bool UiThreadCalls::Run(const std::function<void()>& f) {
  if (OnInterfaceThread()) {
    f();
    return true;
  }
  if (!window_ || !done_ || !closed_ || ::WaitForSingleObject(closed_.get(), 0) == WAIT_OBJECT_0) return false;
  if (!::PostMessageW(window_.get(), kMsgRun, 0, reinterpret_cast<LPARAM>(&f))) return false;
  HANDLE waits[] = {done_.get(), closed_.get()};
  return ::WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0;
}

void UiThreadCalls::Close() {
  // The window goes first: a call still posted to it is dropped with it and never runs after its
  // caller was let go.
  window_.reset();
  if (closed_) ::SetEvent(closed_.get());
}

LRESULT CALLBACK UiThreadCalls::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<UiThreadCalls*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message != kMsgRun || !self) return ::DefWindowProcW(window, message, wparam, lparam);
  if (self->before_each_) self->before_each_();
  (*reinterpret_cast<const std::function<void()>*>(lparam))();
  ::SetEvent(self->done_.get());
  return 0;
}

}  // namespace win32
