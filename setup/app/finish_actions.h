// What the run does once the suite is installed: starts the client when that is wanted and someone
// is there to use it, and makes the shortcuts. The wizard runs it from its finished page, the run
// with nobody there right after the sequence.
#pragma once

#include <string>

enum class ClientStart {
  kWanted,      // the person left "运行Zeva数字证书客户端软件" ticked
  kNotWanted,   // the person took the tick away
  kNobodyThere  // no one could use a client started now
};

struct FinishChoices {
  ClientStart client;
  bool desktopShortcut;
};

// installFolder: where the suite was installed, with its trailing separator.
void RunFinishActions(const FinishChoices& choices, const std::string& installFolder);
