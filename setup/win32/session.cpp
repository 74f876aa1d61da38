#include "win32/session.h"

#include <windows.h>

#include <string>

#include "win32/owners.h"

namespace win32 {

bool HasVisibleWindowStation() {
  HWINSTA station = ::GetProcessWindowStation();  // not to be closed
  if (!station) return false;
  USEROBJECTFLAGS flags = {};
  DWORD needed = 0;
  if (!::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed)) return true;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

bool SomeoneCanSee(const Presence& presence) {
  if (!presence.visibleStation) return false;
  if (!presence.session) return true;
  if (*presence.session == 0) return false;
  if (*presence.session == presence.consoleSession) return true;
  return presence.connected.value_or(true);
}

Presence OwnPresence() {
  Presence presence;
  presence.visibleStation = HasVisibleWindowStation();
  DWORD session = 0;
  if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) return presence;
  presence.session = session;
  presence.consoleSession = ::WTSGetActiveConsoleSessionId();
  if (session == 0 || session == presence.consoleSession) return presence;
  // WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, WTSConnectState, ...): the state
  // is WTSActive (0) while a user is connected to the session.
  using QueryCall = BOOL(WINAPI*)(HANDLE, DWORD, int, LPWSTR*, DWORD*);
  using FreeCall = void(WINAPI*)(PVOID);
  wchar_t system[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return presence;
  UniqueModule library(::LoadLibraryW((std::wstring(system, length) + L"\\wtsapi32.dll").c_str()));
  if (!library) return presence;
  const auto query = reinterpret_cast<QueryCall>(
      reinterpret_cast<void*>(::GetProcAddress(library.get(), "WTSQuerySessionInformationW")));
  const auto release =
      reinterpret_cast<FreeCall>(reinterpret_cast<void*>(::GetProcAddress(library.get(), "WTSFreeMemory")));
  if (!query || !release) return presence;
  constexpr int kConnectState = 8;  // WTSConnectState
  constexpr int kActive = 0;        // WTSActive
  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  if (query(nullptr, session, kConnectState, &buffer, &bytes) && buffer && bytes >= sizeof(int)) {
    presence.connected = *reinterpret_cast<const int*>(buffer) == kActive;
  }
  if (buffer) release(buffer);
  return presence;
}

bool RunsAsLocalSystem() {
  UniqueHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
  alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD needed = 0;
  if (!::GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &needed)) return false;
  const PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
  return ::IsWellKnownSid(user, WinLocalSystemSid) != FALSE;
}

}  // namespace win32
