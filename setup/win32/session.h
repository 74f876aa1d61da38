// Who may be in front of the process: whether its windows can be seen at all, and whether it runs as
// the local SYSTEM account.
#pragma once

namespace win32 {

// Whether the process's window station is one a person sees (WSF_VISIBLE): false for a service, a
// task run without a logged-on user, anything in session 0, and a window station made apart. A
// station whose flags cannot be read counts as seen, as the program always took it to be.
bool HasVisibleWindowStation();

// Whether the process runs as the local SYSTEM account (S-1-5-18).
bool RunsAsLocalSystem();

}  // namespace win32
