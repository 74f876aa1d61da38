// A program for the RunProgram tests: writes what it was started with, as the UTF-8 lines
//   command line / current folder / process id
// into the file its first argument names (whole, by a rename, so a reader never sees half of it).
// With "linger" as its second argument it then keeps running for a minute; with a number, for that
// many milliseconds.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 1, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 2;
  wchar_t folder[MAX_PATH * 2] = {};
  if (!GetCurrentDirectoryW(MAX_PATH * 2, folder)) return 3;
  const std::wstring part = std::wstring(argv[1]) + L".part";
  std::FILE* out = _wfopen(part.c_str(), L"wb");
  if (!out) return 4;
  std::fprintf(out, "%s\n%s\n%lu\n", Utf8(GetCommandLineW()).c_str(), Utf8(folder).c_str(), GetCurrentProcessId());
  if (std::fclose(out) != 0 || !MoveFileExW(part.c_str(), argv[1], MOVEFILE_REPLACE_EXISTING)) return 5;
  if (argc > 2 && std::wstring(argv[2]) == L"linger") Sleep(60000);
  if (argc > 2 && argv[2][0] >= L'0' && argv[2][0] <= L'9') Sleep(std::wcstoul(argv[2], nullptr, 10));
  return 0;
}
