// Stand-in for the key maker's WDSetupAPI.dll, which the setup program loads by full path to
// pre-install, remove and update its USB-key drivers. Every call is journaled with its arguments.
// VANTOR_WDSETUP_FAIL makes DevCopyInf fail for the inf paths that contain its value, so that a
// test can make one pre-installation fail.
#include "journal_writer.h"

namespace {

std::wstring Lower(std::wstring text) {
  CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

// Paths are compared as Windows compares names: without regard to case.
bool FailureAskedFor(const std::wstring& infPath) {
  wchar_t value[1024] = {};
  DWORD length = GetEnvironmentVariableW(L"VANTOR_WDSETUP_FAIL", value, 1024);
  if (length == 0 || length >= 1024) return false;
  return Lower(infPath).find(Lower(value)) != std::wstring::npos;
}

}  // namespace

// 0: the driver package is pre-installed; anything else is a failure.
extern "C" __declspec(dllexport) int WINAPI DevCopyInf(const char* infPath) {
  const std::wstring inf = journal::FromAnsi(infPath);
  journal::Write(L"call", {L"DevCopyInf", inf});
  return infPath && FailureAskedFor(inf) ? 1 : 0;
}

extern "C" __declspec(dllexport) int WINAPI DevRemove(int zero, const char* hardwareId) {
  journal::Write(L"call", {L"DevRemove", std::to_wstring(zero), journal::FromAnsi(hardwareId)});
  return 0;
}

extern "C" __declspec(dllexport) int WINAPI DevUpdate(const char* infPath, const char* hardwareId) {
  journal::Write(L"call", {L"DevUpdate", journal::FromAnsi(infPath), journal::FromAnsi(hardwareId)});
  return 0;
}
