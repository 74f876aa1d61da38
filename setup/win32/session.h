// Who may be in front of the process: whether its windows can be seen at all, and whether it runs as
// the local SYSTEM account.
#pragma once

#include <optional>

namespace win32 {

// Whether the process's window station is one a person sees (WSF_VISIBLE): false for a service, a
// task run without a logged-on user, anything in session 0, and a window station made apart. A
// station whose flags cannot be read counts as seen, as the program always took it to be.
bool HasVisibleWindowStation();

// What decides whether a person can be in front of the process: its window station's flag, its
// session, the session at the machine's console and whether its own session has a connected user
// (nothing where that cannot be asked).
struct Presence {
  bool visibleStation = true;
  std::optional<unsigned long> session;
  unsigned long consoleSession = 0;
  std::optional<bool> connected;
};

// Nobody is there in session 0 (services, and tasks without a logged-on user), in a session that is
// neither the console's nor one a user is connected to (a disconnected remote session), or on a
// window station a person does not see, whatever its other flags say. An unknown session counts as
// seen when the station is, as the program always took it to be.
bool SomeoneCanSee(const Presence& presence);

// The process's own Presence, asked of the system. The connected state comes from the system
// folder's wtsapi32.dll, loaded by its full path.
Presence OwnPresence();

// Whether the process runs as the local SYSTEM account (S-1-5-18).
bool RunsAsLocalSystem();

}  // namespace win32
