// ZevaUserTools: the program users start. It writes the language runtime's package (when it
// carries one) and the setup program from its resources to a folder of the run's own, runs the
// runtime package and waits for it, then starts the setup program there with its own command-line
// tail, waits for it too and ends with its exit code: a script, "start /wait" and a management tool
// all get the installation's result, never a success before anything was installed.
//
// It runs elevated, often as SYSTEM. So it makes a private folder in the Windows folder's "Temp"
// that only SYSTEM and the Administrators group may change, whoever started it (a person's own
// temporary folder is his unelevated programs' to change), holds it against renaming, and writes and
// starts its programs there with CreateProcessW: a library planted beside a program it starts cannot
// be there, nor anything at their names. Each file is still written beside its name and moved into
// place, then held open against writing and deletion and compared with the resource until the
// program has been started from it. The setup program works in the same folder and empties it when
// it ends; the folder itself goes through the handle held here.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "resource.h"
#include "text/setup_text.h"
#include "win32/dll_search.h"
#include "win32/machine_lock.h"
#include "win32/owners.h"
#include "win32/private_folder.h"
#include "win32/session.h"
#include "win32/start_process.h"
#include "win32/wide_text.h"

namespace {

// Its own failures, by the convention the setup program's codes follow (app/exit_codes.h).
constexpr int kExitSetupNotStarted = 1603;  // not written whole, could not be started or waited for
constexpr int kExitAlreadyRunning = 1618;   // another copy runs, in any session; this one did nothing

constexpr DWORD kLongestRuntimeWaitMs = 10 * 60 * 1000;

constexpr wchar_t kUnwritableTemp[] = L"系统临时目录不可写,请检查系统盘空间是否足够!";
constexpr wchar_t kErrorCaption[] = L"错误";

// A resource of type "RES" in this program, or nothing.
struct ResourceBytes {
  const void* data = nullptr;
  DWORD size = 0;
};
ResourceBytes FindPayload(int id) {
  HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"RES");
  if (!found) return {};
  DWORD size = ::SizeofResource(nullptr, found);
  HGLOBAL loaded = size ? ::LoadResource(nullptr, found) : nullptr;
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  if (!data) return {};
  return {data, size};
}

bool WriteAll(HANDLE file, const void* data, DWORD size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size < (1u << 20) ? size : (1u << 20);
    DWORD written = 0;
    if (!::WriteFile(file, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    size -= written;
  }
  return true;
}

bool SameBytes(HANDLE file, const void* data, DWORD size) {
  LARGE_INTEGER length = {};
  if (!::GetFileSizeEx(file, &length) || length.QuadPart != size) return false;
  const char* expected = static_cast<const char*>(data);
  char buffer[64 * 1024];
  DWORD offset = 0;
  while (offset < size) {
    DWORD want = size - offset < sizeof buffer ? size - offset : static_cast<DWORD>(sizeof buffer);
    DWORD got = 0;
    if (!::ReadFile(file, buffer, want, &got, nullptr) || got != want) return false;
    if (std::memcmp(buffer, expected + offset, got) != 0) return false;
    offset += got;
  }
  return true;
}

// Writes `bytes` to `path` whole: to a file of its own beside the path, moved into place. False
// when any of it fails, with nothing left behind but what stood at the path before.
bool WriteBeside(const std::wstring& path, const ResourceBytes& bytes) {
  char id[16];
  std::snprintf(id, sizeof id, ".%lx.new", ::GetCurrentProcessId());
  const std::wstring side = path + win32::Wide(id);
  if (side.size() >= MAX_PATH) return false;
  ::DeleteFileW(side.c_str());  // a leftover of an earlier run with the same id (a link is removed, not followed)
  {
    win32::UniqueFile file(
        ::CreateFileW(side.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    bool whole = WriteAll(file.get(), bytes.data, bytes.size);
    if (!::CloseHandle(file.release()) || !whole) {
      ::DeleteFileW(side.c_str());
      return false;
    }
  }
  if (!::MoveFileExW(side.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    ::DeleteFileW(side.c_str());
    return false;
  }
  return true;
}

// A payload written to the temporary folder and held so that it cannot change until it has been
// started. The path is empty when the resource is absent or could not be written.
struct WrittenPayload {
  std::string path;
  win32::UniqueFile hold;
};

// Whether a person can see the program's windows: without one, no window or box is made at all.
bool g_someoneToTell = true;

void TellUnwritableTemp() {
  if (g_someoneToTell) ::MessageBoxW(nullptr, kUnwritableTemp, kErrorCaption, MB_ICONERROR);
}

// Writes resource `id` to the run's folder as `name`; on any failure after the resource was found
// the user is told that the temporary folder is unusable.
WrittenPayload ExtractResourceToTemp(int id, const char* name, const std::string& folder) {
  WrittenPayload out;
  ResourceBytes bytes = FindPayload(id);
  if (!bytes.data) return out;
  std::string path = folder + name;
  std::wstring wide;
  bool usable = !folder.empty() && win32::TextToWide(path, &wide) && wide.size() < MAX_PATH;
  if (usable && WriteBeside(wide, bytes)) {
    out.hold.reset(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (out.hold && SameBytes(out.hold.get(), bytes.data, bytes.size)) {
      out.path = path;
      return out;
    }
    out.hold.reset();
  }
  TellUnwritableTemp();
  return out;
}

// Starts `file` with `folder` as its working folder; its process, or nothing when it did not start.
win32::UniqueHandle Start(const std::string& file, const std::string& parameters, const std::string& folder) {
  std::wstring wideFile, wideFolder;
  if (!win32::TextToWide(file, &wideFile) || !win32::TextToWide(folder, &wideFolder)) return win32::UniqueHandle();
  return win32::StartProgram(wideFile, win32::Wide(parameters), wideFolder, SW_SHOWNORMAL).process;
}

// Waits for `process` while the notice window keeps being painted and answering, at most timeoutMs
// (INFINITE: until it ends); false when it has not ended or the wait itself failed.
bool WaitHandlingMessages(HANDLE process, DWORD timeoutMs = INFINITE) {
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    DWORD left = INFINITE;
    if (timeoutMs != INFINITE) {
      const ULONGLONG spent = ::GetTickCount64() - start;
      if (spent >= timeoutMs) return false;
      left = static_cast<DWORD>(timeoutMs - spent);
    }
    DWORD woke = ::MsgWaitForMultipleObjects(1, &process, FALSE, left, QS_ALLINPUT);
    if (woke != WAIT_OBJECT_0 + 1) return woke == WAIT_OBJECT_0;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
}

INT_PTR CALLBACK NoticeProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// While alive, programs started get folder as TEMP and TMP: the runtime package unpacks itself into
// its temporary folder and runs from there, elevated. The variables are put back at the end, so
// that the setup program still finds the temporary folder its record belongs in.
class TemporaryFolderForPrograms {
 public:
  explicit TemporaryFolderForPrograms(const std::string& folder) {
    std::vector<wchar_t> value(32768);
    const std::wstring wide = win32::Wide(folder);
    for (Variable& v : variables_) {
      const DWORD length = ::GetEnvironmentVariableW(v.name, value.data(), static_cast<DWORD>(value.size()));
      v.had = length > 0 && length < value.size();
      if (v.had) v.value.assign(value.data(), length);
      ::SetEnvironmentVariableW(v.name, wide.c_str());
    }
  }
  ~TemporaryFolderForPrograms() {
    for (const Variable& v : variables_) ::SetEnvironmentVariableW(v.name, v.had ? v.value.c_str() : nullptr);
  }
  TemporaryFolderForPrograms(const TemporaryFolderForPrograms&) = delete;
  TemporaryFolderForPrograms& operator=(const TemporaryFolderForPrograms&) = delete;

 private:
  // Kept as the system gives them, unit for unit: they are put back as they were.
  struct Variable {
    const wchar_t* name;
    bool had = false;
    std::wstring value;
  };
  Variable variables_[2] = {{L"TEMP", false, {}}, {L"TMP", false, {}}};
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  win32::LoadLibrariesOnlyFromTheSystem();
  g_someoneToTell = win32::SomeoneCanSee(win32::OwnPresence());

  const win32::MachineLock lock = win32::TakeMachineLock("VANTORSHELL");
  if (lock.state == win32::MachineLockState::kAnotherCopy) return kExitAlreadyRunning;
  if (lock.state == win32::MachineLockState::kFailed) return kExitSetupNotStarted;

  win32::UniqueWindow notice;
  if (g_someoneToTell) {
    notice.reset(::CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_BOOTSTRAP_NOTICE), nullptr, NoticeProc, 0));
    if (notice) ::UpdateWindow(notice.get());
  }

  // The person's own temporary folder is never used: his unelevated programs control it.
  std::optional<win32::PrivateFolder> folder;
  const std::string temp = win32::AdministratorsTemporaryFolder();
  if (!temp.empty()) folder = win32::MakePrivateFolder(temp);
  if (!folder) {
    TellUnwritableTemp();
    return kExitSetupNotStarted;
  }

  {
    WrittenPayload runtime = ExtractResourceToTemp(IDR_RUNTIME_PACKAGE, "vcr.exe", folder->path);
    if (!runtime.path.empty()) {
      win32::UniqueHandle process;
      {
        TemporaryFolderForPrograms temporary(folder->path.substr(0, folder->path.size() - 1));
        process = Start(runtime.path, "/q /norestart", folder->path);
      }
      runtime.hold.reset();
      // The runtime package is an outside program: it has 10 minutes, and the installation goes on
      // after them, as it does for every outside program the setup program waits for.
      if (process) (void)WaitHandlingMessages(process.get(), kLongestRuntimeWaitMs);
    }
  }

  win32::UniqueHandle setup;
  {
    WrittenPayload written = ExtractResourceToTemp(IDR_SETUP_PROGRAM, "VantorSetup.exe", folder->path);
    if (!written.path.empty()) {
      setup = Start(written.path, CommandLineTail(win32::Narrow(::GetCommandLineW())), folder->path);
    }
  }
  // The notice goes before the wait: the setup program shows its own window.
  notice.reset();
  int code = kExitSetupNotStarted;
  const bool ended = setup && WaitHandlingMessages(setup.get());
  DWORD result = 0;
  if (ended && ::GetExitCodeProcess(setup.get(), &result)) code = static_cast<int>(result);
  // The setup program empties the folder when it ends, all but its own file, which it cannot remove
  // while it runs; that program has ended now, so what is left goes too, through the handle held
  // since the folder was made. A folder whose program may still run is left to it.
  if (!setup || ended) {
    const std::string path = folder->path;
    const win32::FolderRemoval removal = win32::RemovePrivateFolder(*folder);
    if (removal.scheduled == 0 && removal.failed == 0) (void)win32::ForgetRemovalsAtNextStart(path);
  }
  return code;
}
