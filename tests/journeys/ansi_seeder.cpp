// The older client's uninstall entry as the older client wrote it: a program built the ANSI way on a
// Chinese system, whose texts are code page 936 bytes handed to the A functions, so that on a machine
// of another code page the key lands under that page's reading of them.
//
//   ansi_seeder.exe UNINSTALLER   (an ASCII path)
#include <windows.h>

#include <string>

namespace {

// The code page 936 bytes of a text, as such a program holds it.
std::string Cp936(const wchar_t* text) {
  const int n = WideCharToMultiByte(936, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(n > 0 ? n : 1, '\0');
  if (n > 0) WideCharToMultiByte(936, 0, text, -1, &bytes[0], n, nullptr, nullptr);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string key = Cp936(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zeva数字证书客户端软件");
  const std::string name = Cp936(L"Zeva数字证书客户端软件 3.8");
  HKEY opened = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) !=
      ERROR_SUCCESS) {
    return 1;
  }
  const std::string command = argv[1];
  const bool written =
      RegSetValueExA(opened, "UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                     static_cast<DWORD>(command.size() + 1)) == ERROR_SUCCESS &&
      RegSetValueExA(opened, "DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                     static_cast<DWORD>(name.size() + 1)) == ERROR_SUCCESS;
  RegCloseKey(opened);
  return written ? 0 : 1;
}
