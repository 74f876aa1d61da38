// Stand-in for ZevaUserTools.exe inside the test packages. The test tells it what to do through
// HKLM\SOFTWARE\VantorTests\MsiStandIn (the Windows Installer starts it from a server of its own, so
// the registry is the one channel sure to reach it): each run appends its command-line tail and a
// line break to "Calls"; "-s" writes the suite's uninstall entry with DisplayVersion "Version" unless
// "InstallCode" is a failure, and ends with InstallCode; "-uninstall -s" deletes the entry and ends
// with RemoveCode. Codes not set are 0; the version not set is "3.9.8.4".
#include <windows.h>

#include <string>

namespace {

constexpr wchar_t kConfigKey[] = L"SOFTWARE\\VantorTests\\MsiStandIn";
constexpr wchar_t kEntryKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZEVA数字证书客户端软件";

DWORD ReadCode(const wchar_t* name) {
  DWORD value = 0, size = sizeof value;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kConfigKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
    return 0;
  }
  return value;
}

std::wstring ReadText(const wchar_t* name) {
  wchar_t value[4096] = {};
  DWORD size = sizeof value - sizeof(wchar_t);
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kConfigKey, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    return {};
  }
  return value;
}

void WriteText(const wchar_t* key, const wchar_t* name, const std::wstring& text) {
  HKEY opened = nullptr;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  ::RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(opened);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR tail, int) {
  const std::wstring args = tail ? tail : L"";
  WriteText(kConfigKey, L"Calls", ReadText(L"Calls") + args + L"\n");
  if (args == L"-uninstall -s") {
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kEntryKey);
    return static_cast<int>(ReadCode(L"RemoveCode"));
  }
  const DWORD code = ReadCode(L"InstallCode");
  if (code == 0 || code == 3010) {
    const std::wstring version = ReadText(L"Version");
    WriteText(kEntryKey, L"DisplayVersion", version.empty() ? L"3.9.8.4" : version);
  }
  return static_cast<int>(code);
}
