#include "package/ezp_names.h"

#include "win32/wide_text.h"

bool EzpNameToText(std::string_view cp936, std::string* text) {
  std::wstring wide;
  return win32::CodePageToWide(win32::kCodePage936, cp936, &wide) && win32::WideToText(wide, text);
}

bool EzpNameFromText(std::string_view text, std::string* cp936) {
  std::wstring wide;
  return win32::TextToWide(text, &wide) && win32::WideToCodePage(win32::kCodePage936, wide, cp936);
}
