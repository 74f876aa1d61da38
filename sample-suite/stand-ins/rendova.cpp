// Stand-in for the certificate-extension program Rendova.exe, which the setup program starts and
// then answers by clicking the button of its prompt. After VANTOR_RENDOVA_DELAY_MS milliseconds
// (default 0) it shows a window titled "操作提示" with one push button, "确定" ("OK" when
// VANTOR_RENDOVA_BUTTON is OK); a click on it is journaled with the button's text and the
// milliseconds the window had been up, and ends the program. It journals its start like the other
// programs. With VANTOR_RENDOVA_HAND_OVER set it only starts a copy of itself (the variable taken
// away) and ends at once, as a launcher does: the copy asks.
#include <cwchar>
#include <string>

#include "journal_writer.h"

namespace {

constexpr int kButtonId = IDOK;
// When the window showed, for the time the click took to come.
ULONGLONG g_shown_at = 0;

std::wstring Variable(const wchar_t* name) {
  wchar_t value[64] = {};
  DWORD length = GetEnvironmentVariableW(name, value, 64);
  return length > 0 && length < 64 ? std::wstring(value) : std::wstring();
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wparam) == kButtonId && HIWORD(wparam) == BN_CLICKED) {
        wchar_t text[64] = {};
        GetWindowTextW(GetDlgItem(window, kButtonId), text, 64);
        journal::Write(L"click", {text, std::to_wstring(GetTickCount64() - g_shown_at)});
        DestroyWindow(window);
        return 0;
      }
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

// Starts this program again without VANTOR_RENDOVA_HAND_OVER; 0 when it started.
int HandOver() {
  SetEnvironmentVariableW(L"VANTOR_RENDOVA_HAND_OVER", nullptr);
  std::wstring commandLine = L"\"" + journal::ModulePath(nullptr) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  // A start that a busy machine could not bring up is tried again, twice.
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) break;
    if (attempt == 3) {
      journal::Write(L"start-failed", {commandLine, std::to_wstring(GetLastError())});
      return 1;
    }
    Sleep(200);
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return 0;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  journal::WriteRun();
  if (!Variable(L"VANTOR_RENDOVA_HAND_OVER").empty()) return HandOver();

  // The real program takes a moment before it asks; whoever answers it must wait for the window.
  const std::wstring delay = Variable(L"VANTOR_RENDOVA_DELAY_MS");
  unsigned long ms = delay.empty() ? 0 : std::wcstoul(delay.c_str(), nullptr, 10);
  if (ms > 60000) ms = 60000;
  if (ms) Sleep(ms);

  WNDCLASSW wc = {};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"RendovaStandIn";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, L"RendovaStandIn", L"操作提示", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                                CW_USEDEFAULT, CW_USEDEFAULT, 280, 140, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  const wchar_t* label = Variable(L"VANTOR_RENDOVA_BUTTON") == L"OK" ? L"OK" : L"确定";
  HWND button = CreateWindowW(L"BUTTON", label, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 95, 50, 80, 26,
                              window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)), instance, nullptr);
  SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  ShowWindow(window, SW_SHOW);
  g_shown_at = GetTickCount64();
  SetForegroundWindow(window);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageW(window, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return 0;
}
