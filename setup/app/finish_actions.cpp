#include "app/finish_actions.h"

#include <windows.h>

#include "legacy/shortcuts.h"
#include "system/run_program.h"
#include "system/setup_log.h"
#include "win32/session.h"
#include "win32/start_process.h"
#include "win32/wide_text.h"

namespace {

// With the desktop's own token, as the person's shell would start it: after an administrator typed
// his password over a person's shoulder, that person does not get an administrator's client.
// Without that token the client is not started at all.
void StartClient(const std::string& installFolder) {
  // By its full path: a bare name would be looked for along the search path too.
  const std::string client = ProgramInFolder("VantorShell.exe", installFolder);
  if (installFolder.empty() || !IsFilePresent(client)) {
    SetupLog("skipped: file absent: \"%s\"", client.c_str());
    return;
  }
  const win32::StartedAsDesktopUser started =
      win32::StartAsDesktopUser(win32::Wide(client), std::wstring(), win32::Wide(installFolder), SW_SHOWNORMAL);
  if (started.started.process) {
    SetupLog("started \"%s\" in \"%s\" with the token of the desktop's shell (pid %lu)", client.c_str(),
             installFolder.c_str(), started.shell);
  } else if (started.started.error == ERROR_NOT_FOUND) {
    SetupLog("the client is not started: the desktop has no shell whose unelevated token it could run with");
  } else {
    SetupLog("the client is not started: it could not be started with the token of the desktop's shell (pid %lu): "
             "error %lu",
             started.shell, started.started.error);
  }
}

}  // namespace

void RunFinishActions(const FinishChoices& choices, const std::string& installFolder) {
  SetupLog("finishing: start the client %s, desktop shortcut %s", choices.client == ClientStart::kWanted ? "yes" : "no",
           choices.desktopShortcut ? "yes" : "no");
  if (choices.client != ClientStart::kNotWanted && win32::RunsAsLocalSystem()) {
    // A client started as SYSTEM would run with the machine's full rights on a person's desktop.
    SetupLog("the client is not started: the run is SYSTEM's");
  } else if (choices.client == ClientStart::kNobodyThere) {
    SetupLog("the client is not started: no one is there to use it");
  } else if (choices.client == ClientStart::kWanted) {
    StartClient(installFolder);
  }
  CreateShortcuts(installFolder, choices.desktopShortcut);
}
