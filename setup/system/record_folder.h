// Where the setup program keeps its record: a folder only SYSTEM and the Administrators group may
// change, so that no user can block the record or cut it short by putting something at its name or at
// its older copy's. A person's own temporary folder is his unelevated programs' to change, and in the
// Windows folder's "Temp" every user may make a folder at any free name.
#pragma once

#include <string>

// "Logs\Vantor" in the Windows folder of the system (not of a terminal-server user).
inline constexpr char kRecordFolderTail[] = "Logs\\Vantor";

struct RecordFolder {
  std::string path;  // with its trailing separator; "" when none could be had
  std::string note;  // for the record, once it is open: what had to be done or why it is elsewhere
};

// Makes the record's folder when it is missing, owned by the Administrators group, SYSTEM and
// Administrators with full control, Users allowed to read (a person may look at the record of the
// run on his machine), nothing inherited. One that is there but that others own or may change is
// given that owner and access; a link at its name, or a folder that stays open to others, is not
// used: the record then goes to the Windows folder's "Temp", where the record's own checks still
// keep it from being written through anything a user made.
RecordFolder PrepareRecordFolder();
