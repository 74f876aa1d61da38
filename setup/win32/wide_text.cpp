#include "win32/wide_text.h"

#include <windows.h>

#include <climits>

static_assert(CP_UTF8 == win32::kCodePageUtf8);

namespace win32 {
namespace {

// MultiByteToWideChar over the whole input; false (and nothing written) when the call refuses it.
bool ToWide(UINT codePage, DWORD flags, std::string_view bytes, std::wstring* wide) {
  wide->clear();
  if (bytes.empty()) return true;
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int length = static_cast<int>(bytes.size());
  const int n = ::MultiByteToWideChar(codePage, flags, bytes.data(), length, nullptr, 0);
  if (n <= 0) return false;
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  if (::MultiByteToWideChar(codePage, flags, bytes.data(), length, &out[0], n) != n) return false;
  *wide = std::move(out);
  return true;
}

// WideCharToMultiByte over the whole input. Strict: an unpaired surrogate (UTF-8), or a character
// the code page writes as its default character or as a best fit, refuses the text.
bool FromWide(UINT codePage, bool strict, std::wstring_view wide, std::string* bytes) {
  bytes->clear();
  if (wide.empty()) return true;
  if (wide.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int length = static_cast<int>(wide.size());
  const bool utf8 = codePage == CP_UTF8;
  DWORD flags = 0;
  if (strict) flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  // UTF-8 takes no default character; the call fails when it is asked about one.
  BOOL* const askDefault = (strict && !utf8) ? &usedDefault : nullptr;
  const int n = ::WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, askDefault);
  if (n <= 0 || usedDefault) return false;
  std::string out(static_cast<std::size_t>(n), '\0');
  if (::WideCharToMultiByte(codePage, flags, wide.data(), length, &out[0], n, nullptr, askDefault) != n ||
      usedDefault) {
    return false;
  }
  *bytes = std::move(out);
  return true;
}

}  // namespace

bool TextToWide(std::string_view text, std::wstring* wide) {
  return ToWide(kTextCodePage, MB_ERR_INVALID_CHARS, text, wide);
}

bool WideToText(std::wstring_view wide, std::string* text) { return FromWide(kTextCodePage, true, wide, text); }

std::wstring Wide(std::string_view text) {
  std::wstring wide;
  if (!ToWide(kTextCodePage, 0, text, &wide)) wide.clear();
  return wide;
}

std::string Narrow(std::wstring_view wide) {
  std::string text;
  if (!FromWide(kTextCodePage, false, wide, &text)) text.clear();
  return text;
}

bool CodePageToWide(unsigned codePage, std::string_view bytes, std::wstring* wide) {
  return ToWide(codePage, MB_ERR_INVALID_CHARS, bytes, wide);
}

bool WideToCodePage(unsigned codePage, std::wstring_view wide, std::string* bytes) {
  return FromWide(codePage, true, wide, bytes);
}

std::wstring LegacyFormIn(unsigned ansiCodePage, std::wstring_view text) {
  std::string bytes;
  if (!WideToCodePage(kCodePage936, text, &bytes)) return std::wstring();
  // The system reads an ANSI program's bytes without refusing any: what a code page cannot decode
  // becomes that page's default character, as it did for the program that wrote them.
  std::wstring legacy;
  if (!ToWide(ansiCodePage, 0, bytes, &legacy)) legacy.clear();
  return legacy;
}

std::string SystemFolder(UINT(WINAPI* call)(LPWSTR buffer, UINT size)) {
  std::wstring folder(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const UINT n = call(&folder[0], static_cast<UINT>(folder.size()));
    if (n == 0) return std::string();
    if (n < folder.size()) {
      folder.resize(n);
      return Narrow(folder);
    }
    folder.assign(static_cast<std::size_t>(n) + 1, L'\0');
  }
  return std::string();
}

std::string ModuleFileName(HMODULE module) {
  // The call cuts a path that does not fit and says so only by filling the buffer.
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    std::wstring path(size, L'\0');
    const DWORD n = ::GetModuleFileNameW(module, &path[0], size);
    if (n == 0) return std::string();
    if (n < size) {
      path.resize(n);
      return Narrow(path);
    }
  }
  return std::string();
}

std::wstring LegacyForm(std::wstring_view text) { return LegacyFormIn(::GetACP(), text); }

}  // namespace win32
