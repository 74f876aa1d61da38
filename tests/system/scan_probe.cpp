// The setup program in miniature, for the process table tests under Wine: the scans run in a program
// whose own executable, and whose parent's, is the one they are asked about.
//   scan_probe idle              runs until it is ended
//   scan_probe middle SIBLING    starts "scan_probe scan SIBLING" and exits with its exit code
//   scan_probe scan SIBLING      the scans, from a process whose parent runs the same program
// SIBLING is the id of an idle instance. The scan exits with kProbePassed when the scans list
// neither itself nor its parent but do list the sibling, and end the sibling by name and nothing
// else; otherwise with the number of the first check that failed. A process the scans terminate
// exits with 0.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scan_probe.h"
#include "system/process_scan.h"

namespace {

std::string OwnPath() {
  char path[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

std::vector<std::uint32_t> Ids(const ProcessList& list) {
  std::vector<std::uint32_t> ids;
  for (const ProcessEntry& e : list) ids.push_back(e.processId);
  return ids;
}

int Middle(const char* sibling) {
  std::string command = "\"" + OwnPath() + "\" scan " + sibling;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
    return kProbeNotStarted;
  }
  ::CloseHandle(started.hThread);
  DWORD code = kProbeTimedOut;
  if (::WaitForSingleObject(started.hProcess, 60000) == WAIT_OBJECT_0) ::GetExitCodeProcess(started.hProcess, &code);
  ::CloseHandle(started.hProcess);
  return static_cast<int>(code);
}

int Fail(int check, const char* what) {
  std::fprintf(stderr, "scan_probe: check %d failed: %s\n", check, what);
  return check;
}

int Scan(std::uint32_t sibling) {
  const OwnProcess self = SystemProcessTable().Self();
  std::fprintf(stderr, "scan_probe: id %u, parent %d (%u), session %d (%u)\n", self.id, self.parentId.has_value(),
               self.parentId.value_or(0), self.sessionId.has_value(), self.sessionId.value_or(0));
  if (!self.parentId || *self.parentId == 0) return Fail(1, "no parent reported");
  // Held open so that neither id can be given to another process while we look.
  HANDLE parent = ::OpenProcess(SYNCHRONIZE, FALSE, *self.parentId);
  HANDLE other = ::OpenProcess(SYNCHRONIZE, FALSE, sibling);
  if (!parent || !other) return Fail(2, "parent or sibling cannot be opened");

  const std::string path = OwnPath();
  const std::vector<std::uint32_t> onlySibling{sibling};
  if (Ids(FindProcessesUsingModule(path)) != onlySibling) return Fail(3, "FindProcessesUsingModule");
  const std::string::size_type slash = path.find_last_of('\\');
  EzpIndex index;
  const std::string entry = path.substr(slash);
  index[entry].name = entry;
  if (Ids(FindProcessesHoldingFiles(path.substr(0, slash + 1), index)) != onlySibling) {
    return Fail(4, "FindProcessesHoldingFiles");
  }
  std::string name = path.substr(slash + 1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  KillProcessesByName(name);
  if (::WaitForSingleObject(other, 5000) != WAIT_OBJECT_0) return Fail(5, "the sibling was not ended");
  if (::WaitForSingleObject(parent, 1000) != WAIT_TIMEOUT) return Fail(6, "the parent was ended");
  return kProbePassed;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "idle") {
    ::Sleep(INFINITE);
    return 0;
  }
  if (argc < 3) return kProbeUsage;
  if (mode == "middle") return Middle(argv[2]);
  if (mode == "scan") return Scan(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
  return kProbeUsage;
}
