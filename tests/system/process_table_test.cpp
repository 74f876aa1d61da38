// The process scans against real processes under Wine: stand-ins of the suite's programs that the
// scans must find, end or leave alone.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "journal.h"
#include "robot.h"
#include "test_support.h"
#include "scan_probe.h"
#include "system/process_scan.h"
#include "win32/owners.h"

namespace {

namespace fs = std::filesystem;

using testing_support::TreePath;
const fs::path kScanProbe = TreePath(VANTOR_SCAN_PROBE_EXE);
const fs::path kStandIn = TreePath(VANTOR_STANDIN_EXE);
const fs::path kCertHelper = TreePath(VANTOR_CERT_HELPER_EXE);
const fs::path kZevaCore = TreePath(VANTOR_ZEVA_CORE_DLL);

// A folder of the test's own below the temporary folder, with its narrow (code page 936) path.
fs::path Folder(const wchar_t* name) {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  fs::path folder = fs::path(temp) / name;
  fs::create_directories(folder);
  return folder;
}

std::string Narrow(const fs::path& path) {
  char buffer[MAX_PATH] = {};
  ::WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, buffer, MAX_PATH, nullptr, nullptr);
  return buffer;
}

// Starts a copy of a stand-in under the given name and waits for its window.
robot::Process StartAs(const fs::path& program, const fs::path& folder, const std::wstring& name) {
  fs::path copy = folder / (name + L".exe");
  if (!fs::exists(copy)) fs::copy_file(program, copy);
  robot::Process p = robot::Process::Start(copy.wstring(), L"");
  EXPECT_TRUE(p.valid());
  EXPECT_NE(robot::FindTopWindow(name, p.id(), 10000), nullptr) << "the stand-in did not come up";
  return p;
}

TEST(ProcessControl, KillProcessesByNameEndsBothInstancesAndNothingElse) {
  fs::path folder = Folder(L"kill");
  robot::Process first = StartAs(kStandIn, folder, L"update");
  robot::Process second = StartAs(kStandIn, folder, L"update");
  robot::Process other = StartAs(kStandIn, folder, L"updater");
  EXPECT_TRUE(IsProcessRunning("update.exe"));
  EXPECT_FALSE(IsProcessRunning("Update.exe")) << "a name with a capital never matches";

  KillProcessesByName("update.exe");
  EXPECT_TRUE(first.Wait(0)) << "KillProcessesByName returned before the process ended";
  EXPECT_TRUE(second.Wait(0));
  EXPECT_EQ(first.ExitCode().value_or(99), 0u) << "terminated with exit code 0";
  EXPECT_TRUE(other.Running());
  EXPECT_FALSE(IsProcessRunning("update.exe"));
  EXPECT_TRUE(IsProcessRunning("updater.exe"));
}

TEST(ProcessControl, HolderOfAPackageLibraryIsFoundOnce) {
  fs::path folder = Folder(L"holder");
  fs::copy_file(kZevaCore, folder / L"ZevaCore.dll", fs::copy_options::overwrite_existing);
  robot::Process helper = StartAs(kCertHelper, folder, L"CertHelper");

  EzpIndex index;
  for (const char* name : {"\\CertHelper.exe", "\\ZevaCore.dll", "\\readme.txt", "\\other.dll"}) index[name].name = name;
  std::string narrow = Narrow(folder) + "\\";
  ProcessList found = FindProcessesHoldingFiles(narrow, index);
  ASSERT_EQ(found.size(), 1u) << "the program has loaded two files of the index and is listed once";
  EXPECT_EQ(found[0].processId, helper.id());
  EXPECT_EQ(_stricmp(found[0].exePath.c_str(), (narrow + "CertHelper.exe").c_str()), 0) << found[0].exePath;

  ProcessList users = FindProcessesUsingModule(narrow + "zevacore.DLL");
  ASSERT_EQ(users.size(), 1u) << "module paths compare without regard to case";
}

// What the system says of a file nobody may hold, for each way a process can hold one. The scans
// pass over such a file without asking any process, so a "nobody" for a held file would leave its
// holder running.
TEST(ProcessControl, OnlyAFileNothingHasOpenOrLoadedIsHeldByNobody) {
  fs::path folder = Folder(L"nobody");
  fs::copy_file(kZevaCore, folder / L"loaded.dll", fs::copy_options::overwrite_existing);
  fs::copy_file(kZevaCore, folder / L"plain.dll", fs::copy_options::overwrite_existing);
  fs::copy_file(kZevaCore, folder / L"open.dll", fs::copy_options::overwrite_existing);
  robot::Process running = StartAs(kStandIn, folder, L"running");
  win32::UniqueModule loaded(::LoadLibraryExW((folder / L"loaded.dll").c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
  ASSERT_TRUE(loaded);
  win32::UniqueFile open(::CreateFileW((folder / L"open.dll").c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                       nullptr));
  ASSERT_TRUE(open);
  const std::uintmax_t size = fs::file_size(folder / L"plain.dll");

  struct Case {
    const wchar_t* name;
    bool nobody;
  } cases[] = {
      {L"plain.dll", true},      {L"not-there.dll", true},  {L"no-folder\\a.dll", true},
      {L"running.exe", false},   {L"loaded.dll", false},    {L"open.dll", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    EXPECT_EQ(SystemProcessTable().NobodyHolds(Narrow(folder / c.name)), c.nobody);
  }
  EXPECT_EQ(fs::file_size(folder / L"plain.dll"), size) << "asking changed the file";

  running.Kill();
}

std::string OwnPath() {
  char path[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

TEST(ProcessControl, TheScansNeverListTheirOwnProgram) {
  EXPECT_TRUE(FindProcessesUsingModule(OwnPath()).empty());
  std::string path = OwnPath();
  std::string::size_type slash = path.find_last_of('\\');
  EzpIndex index;
  index[path.substr(slash)].name = path.substr(slash);
  EXPECT_TRUE(FindProcessesHoldingFiles(path.substr(0, slash + 1), index).empty());
}

// Ending a program by name from a process that runs it, started by another process that runs it
// too, while an unrelated third instance runs: only the third is listed and ended (see scan_probe).
TEST(ProcessControl, TheScansNeverEndTheirOwnProgramOrItsParent) {
  fs::path folder = Folder(L"probe");
  fs::path copy = folder / L"SetupProbe.exe";
  fs::copy_file(kScanProbe, copy, fs::copy_options::overwrite_existing);
  robot::Process sibling = robot::Process::Start(copy.wstring(), L"idle");
  ASSERT_TRUE(sibling.valid());
  robot::Process middle = robot::Process::Start(copy.wstring(), L"middle " + std::to_wstring(sibling.id()));
  ASSERT_TRUE(middle.valid());
  ASSERT_TRUE(middle.Wait(60000));
  EXPECT_EQ(middle.ExitCode().value_or(99), static_cast<DWORD>(kProbePassed))
      << "0: the setup program or its parent was ended; 1 to 6: the check of scan_probe.cpp that failed";
  EXPECT_TRUE(sibling.Wait(0)) << "the unrelated instance is still running";
}

// Wine runs its services in the session of the programs, as a service of a session's own would run
// beside an installation on Windows: ending programs by name never ends a service's process.
TEST(ProcessControl, AServicesProcessIsNeverEndedByName) {
  win32::UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
  ASSERT_TRUE(manager);
  std::vector<unsigned char> buffer(256 * 1024);
  DWORD needed = 0, count = 0, resume = 0;
  ASSERT_TRUE(::EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_ACTIVE,
                                      buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count, &resume,
                                      nullptr));
  const auto* services = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
  DWORD own = 0;
  ASSERT_TRUE(::ProcessIdToSessionId(::GetCurrentProcessId(), &own));
  int tried = 0;
  for (DWORD i = 0; i < count; ++i) {
    const DWORD id = services[i].ServiceStatusProcess.dwProcessId;
    DWORD session = 0;
    if (id == 0 || !::ProcessIdToSessionId(id, &session) || session != own) continue;
    win32::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id));
    wchar_t image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (!process || !::QueryFullProcessImageNameW(process.get(), 0, image, &size)) continue;
    const std::string name = testing_support::Utf8(fs::path(image).filename().wstring());
    KillProcessesByName(name);
    EXPECT_EQ(::WaitForSingleObject(process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << name << " (the service " << testing_support::Utf8(services[i].lpServiceName) << ") was ended";
    ++tried;
  }
  EXPECT_GT(tried, 0) << "no service runs in this session";
}

}  // namespace
