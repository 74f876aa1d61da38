#include "legacy/key_driver_repair.h"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "legacy/key_hardware_ids.h"
#include "system/run_program.h"
#include "system/setup_log.h"
#include "win32/dll_search.h"
#include "win32/owners.h"
#include "win32/wide_text.h"

const char* DescribeKeyDriverRepair(KeyDriverRepair result) {
  switch (result) {
    case KeyDriverRepair::kDone: return "done";
    case KeyDriverRepair::kNoLibrary: return "WDSetupAPI.dll or one of its functions is missing";
    case KeyDriverRepair::kMinghuaNotPreinstalled: return "the Minghua driver package was not pre-installed";
    case KeyDriverRepair::kWatchdataNotPreinstalled: return "the Watchdata driver package was not pre-installed";
    case KeyDriverRepair::kZhongchaoNotCopied: return "the Zhongchao driver was not copied";
  }
  return "unknown";
}

const char* KeyDriverRepairMessage(KeyDriverRepair result) {
  switch (result) {
    case KeyDriverRepair::kMinghuaNotPreinstalled: return "明华驱动程序预安装失败！";
    case KeyDriverRepair::kZhongchaoNotCopied: return "中钞驱动程序复制失败！";
    default: return "";
  }
}

namespace {

constexpr std::size_t kPathBuffer = 260;
// Larger files are no oem .inf of ours and are left alone.
constexpr std::uint64_t kMaxInfSize = 16u << 20;

// folder followed by tail, or nothing when that would not fit a path buffer of 260 units.
std::optional<std::string> PathIn(const std::string& folder, const char* tail) {
  std::string path = folder + tail;
  std::wstring wide;
  if (!win32::TextToWide(path, &wide) || wide.size() >= kPathBuffer) return std::nullopt;
  return path;
}

void DeleteIn(const std::string& folder, const char* tail) {
  if (auto path = PathIn(folder, tail)) ::DeleteFileW(win32::Wide(*path).c_str());
}

// The maker's library takes paths as ANSI text, which it reads in the machine's code page: a path is
// handed to it in that code page, without best-fit look-alikes. One that code page cannot spell goes
// by its short (8.3) name, which is ASCII where the volume keeps short names; otherwise it is refused
// and the record says so.
std::optional<std::string> PathForTheMakersLibrary(const std::string& path) {
  std::wstring wide;
  if (!win32::TextToWide(path, &wide)) return std::nullopt;
  std::string ansi;
  if (win32::WideToCodePage(::GetACP(), wide, &ansi)) return ansi;
  wchar_t shortPath[kPathBuffer] = {};
  const DWORD length = ::GetShortPathNameW(wide.c_str(), shortPath, kPathBuffer);
  if (length > 0 && length < kPathBuffer &&
      win32::WideToCodePage(::GetACP(), std::wstring_view(shortPath, length), &ansi)) {
    return ansi;
  }
  SetupLog("\"%s\" cannot be given to WDSetupAPI.dll: the machine's code page %u cannot spell it and it has no "
           "short name that it can",
           path.c_str(), ::GetACP());
  return std::nullopt;
}

// A maker's tool from the tool folder, waited for until it ends (10 minutes at most); a missing tool
// is passed over.
void RunTool(const std::string& toolFolder, const char* tail, const char* arguments) {
  if (auto tool = PathIn(toolFolder, tail)) (void)RunProgram(*tool, arguments, "", kLongestOutsideWaitMs);
}

// The whole file, or nothing when it cannot be read, is empty or is too large.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
  win32::UniqueFile file(::CreateFileW(win32::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 ||
      static_cast<std::uint64_t>(size.QuadPart) > kMaxInfSize) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
  DWORD got = 0;
  if (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) || got != bytes.size()) {
    return std::nullopt;
  }
  return bytes;
}

using DevCopyInfCall = int(WINAPI*)(const char* infPath);
using DevRemoveCall = int(WINAPI*)(int zero, const char* hardwareId);
using DevUpdateCall = int(WINAPI*)(const char* infPath, const char* hardwareId);

// The maker's library stays loaded for the rest of the run once it was used.
win32::UniqueModule& KeyMakerLibrary() {
  static win32::UniqueModule library;
  return library;
}

template <typename Call>
Call Lookup(HMODULE library, const char* name) {
  return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(::GetProcAddress(library, name)));
}

}  // namespace

void PurgeKeyOemInfs(const std::string& infFolder) {
  std::optional<std::string> pattern = PathIn(infFolder, "\\oem*.inf");
  if (!pattern) return;
  WIN32_FIND_DATAW found;
  win32::UniqueFindHandle search(::FindFirstFileW(win32::Wide(*pattern).c_str(), &found));
  if (!search) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    // The pattern also matches names that only begin so ("oem12.inf_old"); the system's own are
    // ASCII, and a name the program's text cannot hold is none of them.
    std::string name;
    if (!win32::WideToText(found.cFileName, &name)) continue;
    std::optional<std::string> path = PathIn(infFolder + "\\", name.c_str());
    if (!path) continue;
    std::optional<std::vector<std::uint8_t>> bytes = ReadWholeFile(*path);
    if (!bytes || !InfNamesKeyHardwareId(bytes->data(), bytes->size())) continue;
    ::DeleteFileW(win32::Wide(*path).c_str());
    // The precompiled twin: oem12.inf gives oem12.pnf.
    std::string twin = path->substr(0, path->size() - 3) + "pnf";
    ::DeleteFileW(win32::Wide(twin).c_str());
  } while (::FindNextFileW(search.get(), &found));
}

KeyDriverRepair RepairKeyDrivers(const std::string& toolFolder, const std::string& packageFolder) {
  const std::string windir = win32::SystemFolder(::GetWindowsDirectoryW);
  if (windir.empty()) return KeyDriverRepair::kNoLibrary;
  // Kernel drivers are the machine's own bitness: on 64-bit Windows the 64-bit system loads them from
  // its own drivers folder, which a 32-bit program reaches as sysnative (its system32\drivers is
  // SysWOW64's, where no driver is ever loaded from).
  const std::string system = NativeSystemFolder();
  if (system.empty()) return KeyDriverRepair::kNoLibrary;

  // By full path, with its own folder searched for what it needs in turn.
  std::optional<std::string> libraryPath = PathIn(packageFolder, "\\woqiDriver\\WDSetupAPI.dll");
  if (!libraryPath) return KeyDriverRepair::kNoLibrary;
  win32::UniqueModule& library = KeyMakerLibrary();
  library.reset(win32::LoadLibraryWithItsFolder(libraryPath->c_str()));
  if (!library) return KeyDriverRepair::kNoLibrary;
  auto copyInf = Lookup<DevCopyInfCall>(library.get(), "DevCopyInf");
  auto remove = Lookup<DevRemoveCall>(library.get(), "DevRemove");
  auto update = Lookup<DevUpdateCall>(library.get(), "DevUpdate");
  if (!copyInf || !remove || !update) return KeyDriverRepair::kNoLibrary;

  PurgeKeyOemInfs(windir + "\\inf");
  DeleteIn(windir, "\\inf\\UsbKDev.inf");
  DeleteIn(system, "\\drivers\\UsbKDev.sys");
  DeleteIn(system, "\\drivers\\PcscInfs.sys");
  RunTool(toolFolder, "\\KeyDeviceSer.exe", "-u");
  RunTool(toolFolder, "\\WDMonitor34_zeva.exe", "-u");
  for (const char* tail : {"\\inf\\wdkey.inf", "\\inf\\wdtoken.inf"}) DeleteIn(windir, tail);
  for (const char* tail : {"\\drivers\\wdkey.sys", "\\drivers\\wdtoken.sys", "\\drivers\\wdkeyifd.sys"}) {
    DeleteIn(system, tail);
  }
  RunTool(toolFolder, "\\InstDrvZc.exe", "/U");
  for (const char* id : kKeyHardwareIds) (void)remove(0, id);

  std::optional<std::string> minghuaInf = PathIn(packageFolder, "\\minghuaDriver\\UsbKDev.inf");
  if (minghuaInf) minghuaInf = PathForTheMakersLibrary(*minghuaInf);
  if (!minghuaInf || copyInf(minghuaInf->c_str()) != 0) return KeyDriverRepair::kMinghuaNotPreinstalled;
  (void)update(minghuaInf->c_str(), kKeyHardwareIds[0]);

  std::optional<std::string> watchdataInf = PathIn(packageFolder, "\\woqiDriver\\wdkey.inf");
  if (watchdataInf) watchdataInf = PathForTheMakersLibrary(*watchdataInf);
  if (!watchdataInf || copyInf(watchdataInf->c_str()) != 0) return KeyDriverRepair::kWatchdataNotPreinstalled;
  for (std::size_t i = 1; i < kKeyHardwareIdCount; ++i) (void)update(watchdataInf->c_str(), kKeyHardwareIds[i]);

  std::optional<std::string> source = PathIn(packageFolder, "\\zcDriver\\VNewKeyUd.sys");
  std::optional<std::string> target = PathIn(system, "\\drivers\\VNewKeyUd.sys");
  if (!source || !target || !::CopyFileW(win32::Wide(*source).c_str(), win32::Wide(*target).c_str(), FALSE)) {
    return KeyDriverRepair::kZhongchaoNotCopied;
  }
  return KeyDriverRepair::kDone;
}
