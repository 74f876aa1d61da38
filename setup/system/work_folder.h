// The run's private working folder. The setup program runs elevated, often as SYSTEM, while the
// temporary folder it would otherwise use is one every program of a person (or, for SYSTEM's
// C:\Windows\Temp, of every user) may add to. So each run works in a folder of its own that only
// SYSTEM and the Administrators group may change: the package files it writes for the record, the
// copy of the earlier installation's uninstaller, and, as TEMP and TMP of every program it starts,
// whatever those programs put in a temporary folder (the older uninstallers copy themselves there).
// The folder goes at the end of the run.
#pragma once

#include <string>

#include "system/system_result.h"
#include "win32/private_folder.h"

class WorkFolder {
 public:
  WorkFolder() = default;
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  ~WorkFolder() = default;

  // Works in the folder the program was started from when ZevaUserTools made it for this run: a
  // private folder's name, directly in the Windows folder's "Temp", and trusted (only SYSTEM and
  // Administrators may change it). Otherwise makes a new private folder there: never in the
  // person's own temporary folder, whoever started the program. Points TEMP and TMP of this process,
  // and so of every program it starts, at the folder. Says in the record what it did. Fails when no
  // folder could be had: TEMP and TMP stay as they are then, and RunWorkFolder() is "".
  SystemResult Prepare();
  // Lets go of the folder and removes it with everything in it, through the handle it holds. A
  // folder ZevaUserTools made is only emptied: it removes the folder, and this program's file in it,
  // once this program has ended. Otherwise what is still in use is removed when Windows next starts.
  // Says in the record what became of it.
  void Remove();

 private:
  win32::PrivateFolder folder_;
  bool adopted_ = false;
};

// The run's working folder, with its trailing separator; "" when there is none (before Prepare, or
// when it failed).
std::string RunWorkFolder();
