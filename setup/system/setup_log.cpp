#include "system/setup_log.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "system/file_trust.h"
#include "text/setup_text.h"
#include "win32/owners.h"
#include "win32/wide_text.h"

namespace {

// Room kept at the end of a file for the line that says it is full and for the run's last line.
constexpr std::uint32_t kReserve = 8 * 1024;
const char kByteOrderMark[] = "\xEF\xBB\xBF";

struct LogState {
  std::mutex lock;
  win32::UniqueFile file;
  std::string path;
  bool full = false;
};

LogState& State() {
  static LogState state;
  return state;
}

std::atomic<std::int64_t> g_startTicks{0};
std::atomic<std::int64_t> g_lastLineTicks{0};
// Waits for a person under way: time spent answering is no lack of progress.
std::atomic<int> g_personWaits{0};
std::atomic<std::uint64_t> g_waitedTicks[kSetupWaitKinds] = {};

std::int64_t Ticks() {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return now.QuadPart;
}

std::int64_t TicksPerSecond() {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER f;
    return ::QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? f.QuadPart : 1000;
  }();
  return frequency;
}

std::uint64_t TicksToMs(std::int64_t ticks) {
  if (ticks <= 0) return 0;
  const std::int64_t f = TicksPerSecond();
  return static_cast<std::uint64_t>(ticks / f * 1000 + ticks % f * 1000 / f);
}

std::int64_t StartTicks() {
  std::int64_t start = g_startTicks.load();
  if (start == 0) {
    std::int64_t now = Ticks();
    g_startTicks.compare_exchange_strong(start, now);
    start = g_startTicks.load();
  }
  return start;
}

std::string InFolder(const std::string& folder, const char* name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path + name;
}

// The record's own access list: SYSTEM and Administrators, nothing taken from the folder, which for
// a person's run is the person's.
constexpr wchar_t kRecordSecurityW[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";

// Opened for writing without following a link, never shared for deleting. share is what others may
// do meanwhile: read (an administrator may look while the run goes on) and, for the run's own handle,
// write (a second copy of the program appends its line).
win32::UniqueFile OpenName(const std::string& path, DWORD disposition, DWORD share,
                           SECURITY_ATTRIBUTES* security = nullptr) {
  HANDLE h = ::CreateFileW(win32::Wide(path).c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC, share, security, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  return win32::UniqueFile(h);
}

// A plain file with no other name: neither a folder nor a link of any kind, nor a hard link to some
// other file the user could not write.
bool IsPlainFile(HANDLE file, std::uint64_t* size) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(file, &info)) return false;
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  if (info.nNumberOfLinks != 1) return false;
  *size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return true;
}

// The owner of an open file as a security identifier; "" when it cannot be read.
std::string OwnerOf(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
    return std::string();
  }
  win32::UniqueLocalMemory owned(descriptor);
  LPWSTR text = nullptr;
  if (!owner || !::ConvertSidToStringSidW(owner, &text)) return std::string();
  win32::UniqueLocalMemory ownedText(text);
  return win32::Narrow(text);
}

bool GiveRecordAccessList(HANDLE file) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kRecordSecurityW, SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  win32::UniqueLocalMemory owned(descriptor);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present) return false;
  return ::SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                           nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
}

// Takes what stands at path out of the way: renamed beside it and then deleted, so that the name is
// free at once even while another program holds the file (a file deleted while open keeps its name
// until it is closed). A link is renamed, never what it leads to. Fails when the name stays taken.
SystemResult PutAside(const std::string& path) {
  char side[32];
  std::snprintf(side, sizeof side, ".%lx-%lx.aside", ::GetCurrentProcessId(), ::GetTickCount());
  const std::wstring name = win32::Wide(path);
  const std::wstring aside = name + win32::Wide(side);
  if (::MoveFileExW(name.c_str(), aside.c_str(), 0)) {
    // The name is free already; what stays aside is only left over.
    (void)::DeleteFileW(aside.c_str());
    return SystemResult::Done();
  }
  if (::DeleteFileW(name.c_str())) return SystemResult::Done();
  // Nothing at the name, or no folder for it: there is nothing to put aside.
  const DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return SystemResult::Done();
  return SystemResult::Failed("DeleteFileW", error);
}

// The file at path as the record may use it, with its size; empty when there is none to be had.
// What stands at the name is written into only when it is a plain file that SYSTEM or the
// Administrators own (whoever owns a file may change who writes it) and, for the run's own record
// (alone), nobody else holds open: it then gets the record's own access list, so that from now on
// only SYSTEM and Administrators write it. Anything else but a folder is put aside and a new record
// made; *note says why. When there is none, *failure says what failed.
win32::UniqueFile OpenPlainFile(const std::string& path, std::uint64_t* size, bool alone, std::string* note,
                                SystemResult* failure) {
  const DWORD shared = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const DWORD attributes = ::GetFileAttributesW(win32::Wide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // A folder stays, and there is no record.
    *failure = SystemResult::Failed("a folder stands at the record's name", 0);
    return win32::UniqueFile();
  }
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    win32::UniqueFile file = OpenName(path, OPEN_EXISTING, alone ? FILE_SHARE_READ : shared);
    const DWORD error = file ? ERROR_SUCCESS : ::GetLastError();
    if (file && IsPlainFile(file.get(), size)) {
      const std::string owner = OwnerOf(file.get());
      if (MachineTrustedPrincipals().Contains(owner)) {
        if (!alone) return file;
        (void)GiveRecordAccessList(file.get());
        file.reset();
        // Nobody else may open it for writing any more; opened again, shared for the second copy.
        file = OpenName(path, OPEN_EXISTING, shared);
        if (file && IsPlainFile(file.get(), size)) return file;
        *note = "the record could not be opened again after its access list was set: put aside and started anew";
      } else {
        *note = "the record at this name belonged to " + DescribeSid(owner) +
                ", not to SYSTEM or Administrators: put aside and started anew";
      }
    } else if (error == ERROR_SHARING_VIOLATION) {
      *note = "another program held the record open: put aside and started anew";
    } else {
      *note = "something other than a plain file stood at the record's name (a link, say): put aside and started anew";
    }
  }
  const SystemResult asideDone = PutAside(path);
  if (!asideDone) {
    *failure = asideDone;
    return win32::UniqueFile();
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kRecordSecurityW, SDDL_REVISION_1, &descriptor, nullptr)) {
    *failure = SystemResult::Failed("ConvertStringSecurityDescriptorToSecurityDescriptorW", ::GetLastError());
    return win32::UniqueFile();
  }
  win32::UniqueLocalMemory owned(descriptor);
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
  win32::UniqueFile file = OpenName(path, CREATE_NEW, shared, &security);
  if (!file) {
    *failure = SystemResult::Failed("CreateFileW", ::GetLastError());
    return win32::UniqueFile();
  }
  if (!IsPlainFile(file.get(), size)) {
    *failure = SystemResult::Failed("the new record is no plain file", 0);
    return win32::UniqueFile();
  }
  // Given once more through the handle: not every system takes the access list at creation (Wine
  // keeps it as the file's permissions, which it sets only so).
  (void)GiveRecordAccessList(file.get());
  return file;
}

// The stamp, the text in UTF-8 as one line, and its end.
std::string FinishedLine(const std::string& text);

bool WriteAll(HANDLE file, const std::string& bytes) {
  DWORD written = 0;
  return ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// Appends one finished line. Ordinary lines stop short of the reserve; the line that says the file
// is full and the run's last line may use it. A failed write ends the record.
void Append(LogState& state, const std::string& line, bool essential) {
  if (!state.file) return;
  LARGE_INTEGER end = {};
  if (!::SetFilePointerEx(state.file.get(), LARGE_INTEGER{}, &end, FILE_END)) {
    state.file.reset();
    return;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(end.QuadPart);
  const std::uint64_t limit = essential ? kSetupLogLimit : kSetupLogLimit - kReserve;
  if (size + line.size() > limit) {
    if (essential || state.full) return;
    state.full = true;
    Append(state, FinishedLine("the record is full: lines are left out from here on"), true);
    return;
  }
  if (!WriteAll(state.file.get(), line)) state.file.reset();
}

// The program's text as valid UTF-8: what is no character of it comes out as U+FFFD.
std::string ToUtf8(const std::string& text) {
  std::string utf8;
  if (!win32::WideToCodePage(win32::kCodePageUtf8, win32::Wide(text), &utf8)) return std::string(text.size(), '?');
  return utf8;
}

std::size_t CharacterBoundary(const std::string& text, std::size_t limit) { return Utf8Cut(text, limit); }

// Line breaks become " | " and other control characters spaces. No byte of a longer UTF-8 character
// is below 0x80, so a byte below 0x20 is always a character of its own.
std::string OneLine(const std::string& text) {
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      line += " | ";
    } else {
      line += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
    }
  }
  return line;
}

std::string Stamp() {
  SYSTEMTIME now = {};
  ::GetLocalTime(&now);
  const std::uint64_t ms = SetupLogElapsedMs();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u +%llu.%03llu ", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned long long>(ms % 1000));
  return stamp;
}

std::string FinishedLine(const std::string& text) { return Stamp() + ToUtf8(OneLine(text)) + "\r\n"; }

}  // namespace

SystemResult OpenSetupLog(const std::string& folder, bool rotate) {
  try {
    g_startTicks.store(Ticks());
    for (auto& waited : g_waitedTicks) waited.store(0);
    LogState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    state.file.reset();
    state.path.clear();
    state.full = false;
    if (folder.empty()) return SystemResult::Failed("no folder is named", 0);

    const std::string path = InFolder(folder, kSetupLogName);
    std::uint64_t size = 0;
    std::string note;
    SystemResult opened = SystemResult::Done();
    win32::UniqueFile file = OpenPlainFile(path, &size, rotate, &note, &opened);
    if (!file) return opened;
    if (rotate && size >= kSetupLogKeep) {
      // The earlier runs' lines go to the old record, replacing whatever stood at that name (a link
      // there is replaced, never written through); where they cannot be moved, the file starts anew
      // in place.
      file.reset();
      if (::MoveFileExW(win32::Wide(path).c_str(), win32::Wide(InFolder(folder, kSetupLogOldName)).c_str(),
                        MOVEFILE_REPLACE_EXISTING)) {
        file = OpenPlainFile(path, &size, rotate, &note, &opened);
      } else {
        file = OpenPlainFile(path, &size, rotate, &note, &opened);
        if (file && size >= kSetupLogKeep && ::SetEndOfFile(file.get())) size = 0;
      }
      if (!file) return opened;
    }
    ::SetLastError(ERROR_SUCCESS);  // a short write sets no error of its own
    if (size == 0 && !WriteAll(file.get(), kByteOrderMark)) return SystemResult::Failed("WriteFile", ::GetLastError());
    state.file = std::move(file);
    state.path = path;
    if (!note.empty()) Append(state, FinishedLine(note), false);
    return SystemResult::Done();
  } catch (...) {
    return SystemResult::Failed("the record could not be set up in memory", 0);
  }
}

std::string SetupLogPath() {
  try {
    LogState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    return state.file ? state.path : std::string();
  } catch (...) {
    return std::string();
  }
}

void CloseSetupLog(const std::string& lastLine) {
  try {
    std::string line = FinishedLine(lastLine.substr(0, CharacterBoundary(lastLine, kSetupLogLineText)));
    LogState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    Append(state, line, true);
    state.file.reset();
  } catch (...) {
  }
}

void SetupLog(const char* format, ...) {
  g_lastLineTicks.store(Ticks());
  try {
    char text[kSetupLogLineText + 1];
    va_list args;
    va_start(args, format);
    int needed = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (needed < 0) return;
    std::string line(text, CharacterBoundary(text, kSetupLogLineText));
    if (static_cast<std::size_t>(needed) > kSetupLogLineText) {
      char note[64];
      std::snprintf(note, sizeof note, " [cut: %d bytes in all]", needed);
      line += note;
    }
    line = FinishedLine(line);
    LogState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    Append(state, line, false);
  } catch (...) {
  }
}

std::uint64_t SetupLogIdleMs() {
  if (g_personWaits.load() > 0) return 0;
  std::int64_t last = g_lastLineTicks.load();
  if (last == 0) last = StartTicks();
  const std::int64_t now = Ticks();
  return now > last ? TicksToMs(now - last) : 0;
}

SetupLogWait::SetupLogWait(SetupWait kind) : kind_(kind), start_(Ticks()) {
  if (kind_ == SetupWait::kPerson) ++g_personWaits;
}

SetupLogWait::~SetupLogWait() {
  const std::int64_t now = Ticks();
  std::int64_t spent = now - start_;
  if (spent > 0) g_waitedTicks[static_cast<int>(kind_)] += static_cast<std::uint64_t>(spent);
  if (kind_ == SetupWait::kPerson) {
    // The answer is progress: the run is idle again only from here.
    g_lastLineTicks.store(now);
    --g_personWaits;
  }
}

std::uint64_t SetupLogWait::ElapsedMs() const { return TicksToMs(Ticks() - start_); }

std::uint64_t SetupLogElapsedMs() { return TicksToMs(Ticks() - StartTicks()); }

std::uint64_t SetupLogWaitedMs(SetupWait kind) {
  return TicksToMs(static_cast<std::int64_t>(g_waitedTicks[static_cast<int>(kind)].load()));
}

std::string SetupLogSeconds(std::uint64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned long long>(ms % 1000));
  return text;
}
