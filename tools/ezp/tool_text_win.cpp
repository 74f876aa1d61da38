#include "tool_text.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "win32/wide_text.h"

namespace {

std::string WideToUtf8(const std::wstring& in) {
  std::string out;
  if (!win32::WideToCodePage(win32::kCodePageUtf8, in, &out)) {
    // A lone surrogate in a name: shown as U+FFFD, the rest as it is.
    std::wstring shown = in;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const bool high = shown[i] >= 0xD800 && shown[i] <= 0xDBFF;
      const bool low = shown[i] >= 0xDC00 && shown[i] <= 0xDFFF;
      if (high && i + 1 < shown.size() && shown[i + 1] >= 0xDC00 && shown[i + 1] <= 0xDFFF) {
        ++i;
      } else if (high || low) {
        shown[i] = 0xFFFD;
      }
    }
    if (!win32::WideToCodePage(win32::kCodePageUtf8, shown, &out)) out.clear();
  }
  return out;
}

}  // namespace

bool PathToCp936(const std::filesystem::path& relative, std::string* cp936) {
  std::wstring w = relative.wstring();
  for (wchar_t& c : w) {
    if (c == L'/') c = L'\\';
  }
  return win32::WideToCodePage(win32::kCodePage936, w, cp936);
}

bool Cp936ToPath(const std::string& cp936, std::filesystem::path* path) {
  std::wstring w;
  if (!win32::CodePageToWide(win32::kCodePage936, cp936, &w)) return false;
  *path = std::filesystem::path(w);
  return true;
}

std::string Cp936ToUtf8(const std::string& cp936) {
  std::wstring w;
  if (win32::CodePageToWide(win32::kCodePage936, cp936, &w)) return WideToUtf8(w);
  std::string shown;
  for (char c : cp936) shown += static_cast<unsigned char>(c) < 0x80 ? c : '?';
  return shown;
}

bool PathToNarrow(const std::filesystem::path& path, std::string* narrow) {
  return win32::WideToText(path.wstring(), narrow);
}

std::string PathForDisplay(const std::filesystem::path& path) { return WideToUtf8(path.wstring()); }

std::vector<std::string> Utf8Args(int argc, char** argv) {
  std::vector<std::string> args;
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  for (int i = 0; i < n; ++i) args.push_back(WideToUtf8(wide[i]));
  LocalFree(wide);
  return args;
}

std::filesystem::path PathFromArg(const std::string& utf8) {
  std::wstring w;
  if (!win32::CodePageToWide(win32::kCodePageUtf8, utf8, &w)) w.clear();
  return std::filesystem::path(w);
}
