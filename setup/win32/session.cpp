#include "win32/session.h"

#include <windows.h>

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
