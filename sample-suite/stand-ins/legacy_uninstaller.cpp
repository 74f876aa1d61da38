// Stand-in for the uninstallers of older products (the older client's, SecEngine's "uninst.exe"),
// which work the way those do: started under any name, it journals its start, copies itself to
// "%TEMP%\~nsu.tmp\Au_.exe", starts that copy and ends at once. The copy (process "au_.exe")
// journals its start, shows a window titled VANTOR_UNINSTALLER_TITLE with the buttons "是" and
// "确定", journals a click with the button's text and ends when one is pressed. Without the
// variable the title is "SecEngine安全引擎 2.5 卸载" for "uninst.exe" and
// "Zeva数字证书客户端软件 3.8 卸载" for any other name. When VANTOR_UNINSTALL_KEY names a key under
// HKEY_LOCAL_MACHINE, the click deletes that key, as the uninstaller deletes its product's entry;
// when VANTOR_UNINSTALL_FOLDER names a folder, it deletes the files and folders in it and the folder
// itself, and has Windows delete at its next start what it cannot delete now (a file held open).
//
// Built twice: as a Unicode program, and with VANTOR_ANSI_STANDIN as a program of the ANSI way, whose
// window, buttons and key name are code page 936 bytes handed to the A functions, so that on a
// machine of another code page they show and land in that page's reading of those bytes.
#include <cwchar>
#include <string>

#include "journal_writer.h"

namespace {

constexpr wchar_t kTitleVariable[] = L"VANTOR_UNINSTALLER_TITLE";
constexpr wchar_t kKeyVariable[] = L"VANTOR_UNINSTALL_KEY";
constexpr wchar_t kFolderVariable[] = L"VANTOR_UNINSTALL_FOLDER";

#ifdef VANTOR_ANSI_STANDIN
// The code page 936 bytes of a text, as an ANSI program built on a Chinese system holds it.
std::string Cp936(const wchar_t* text) {
  const int n = WideCharToMultiByte(936, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(n > 0 ? n : 1, '\0');
  if (n > 0) WideCharToMultiByte(936, 0, text, -1, &bytes[0], n, nullptr, nullptr);
  return bytes;
}
#endif

void DeleteUninstallKey() {
  wchar_t key[256] = {};
  const DWORD length = GetEnvironmentVariableW(kKeyVariable, key, 256);
  if (length == 0 || length >= 256) return;
#ifdef VANTOR_ANSI_STANDIN
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, Cp936(key).c_str());
#else
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
#endif
}

// Deletes what is in folder and the folder, links by themselves and never followed.
void DeleteTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        DeleteTree(path);
      } else if (!DeleteFileW(path.c_str())) {
        MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
      }
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  if (!RemoveDirectoryW(folder.c_str())) MoveFileExW(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

void DeleteUninstallFolder() {
  wchar_t folder[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(kFolderVariable, folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  std::wstring path = folder;
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  if (!path.empty()) DeleteTree(path);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED) {
        wchar_t text[64] = {};
        GetWindowTextW(reinterpret_cast<HWND>(lparam), text, 64);
        journal::Write(L"click", {text});
        DeleteUninstallKey();
        DeleteUninstallFolder();
        DestroyWindow(window);
        return 0;
      }
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
#ifdef VANTOR_ANSI_STANDIN
  return DefWindowProcA(window, message, wparam, lparam);
#else
  return DefWindowProcW(window, message, wparam, lparam);
#endif
}

int AskAndEnd(HINSTANCE instance) {
  wchar_t title[128] = {};
  DWORD length = GetEnvironmentVariableW(kTitleVariable, title, 128);
  if (length == 0 || length >= 128) return 2;
#ifdef VANTOR_ANSI_STANDIN
  WNDCLASSA wc = {};
  wc.lpszClassName = "LegacyUninstallerStandIn";
#else
  WNDCLASSW wc = {};
  wc.lpszClassName = L"LegacyUninstallerStandIn";
#endif
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
#ifdef VANTOR_ANSI_STANDIN
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, wc.lpszClassName, Cp936(title).c_str(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                                CW_USEDEFAULT, CW_USEDEFAULT, 300, 140, nullptr, nullptr, instance, nullptr);
#else
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                                CW_USEDEFAULT, 300, 140, nullptr, nullptr, instance, nullptr);
#endif
  if (!window) return 1;
  int x = 40;
  for (const wchar_t* label : {L"是", L"确定"}) {
#ifdef VANTOR_ANSI_STANDIN
    CreateWindowA("BUTTON", Cp936(label).c_str(), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, 50, 90, 26, window,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(x)), instance, nullptr);
#else
    CreateWindowW(L"BUTTON", label, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, 50, 90, 26, window,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(x)), instance, nullptr);
#endif
    x += 120;
  }
  ShowWindow(window, SW_SHOW);
  MSG msg;
#ifdef VANTOR_ANSI_STANDIN
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
#else
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
#endif
  return 0;
}

// Copies this program to %TEMP%\~nsu.tmp\Au_.exe and starts the copy with the window's title.
int HandOver() {
  const std::wstring self = journal::ModulePath(nullptr);
  wchar_t temp[MAX_PATH] = {};
  DWORD length = GetTempPathW(MAX_PATH, temp);
  if (length == 0 || length >= MAX_PATH) return 1;
  const std::wstring folder = std::wstring(temp) + L"~nsu.tmp";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring copy = folder + L"\\Au_.exe";
  if (!CopyFileW(self.c_str(), copy.c_str(), FALSE)) return 1;
  wchar_t title[128] = {};
  length = GetEnvironmentVariableW(kTitleVariable, title, 128);
  if (length == 0 || length >= 128) {
    const bool engine = _wcsicmp(journal::FileNameOf(self).c_str(), L"uninst.exe") == 0;
    SetEnvironmentVariableW(kTitleVariable, engine ? L"SecEngine安全引擎 2.5 卸载" : L"Zeva数字证书客户端软件 3.8 卸载");
  }
  std::wstring commandLine = L"\"" + copy + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(copy.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &process)) {
    return 1;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  journal::WriteRun();
  if (_wcsicmp(journal::FileNameOf(journal::ModulePath(nullptr)).c_str(), L"Au_.exe") == 0) return AskAndEnd(instance);
  return HandOver();
}
