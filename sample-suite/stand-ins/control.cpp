// Stand-in for the suite's ActiveX controls and shell extensions, one library copied under each of
// their names: registering and unregistering (regsvr32, regsvr32 /u) only journal the library's own
// file name and succeed.
#include "journal_writer.h"

namespace {

std::wstring OwnFileName() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&OwnFileName), &self);
  return journal::FileNameOf(journal::ModulePath(self));
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer() {
  journal::Write(L"register", {OwnFileName()});
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllUnregisterServer() {
  journal::Write(L"unregister", {OwnFileName()});
  return S_OK;
}
