#include "robot.h"

#include <aclapi.h>
#include <commctrl.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include "png_writer.h"
#include "win32/owners.h"

namespace robot {
namespace {

constexpr DWORD kPollMs = 50;
// How long a read may wait for the other program to answer a message: long enough for a busy
// Wine process, short enough that a hung one fails the test instead of stopping it.
constexpr UINT kAnswerMs = 5000;

bool Send(HWND window, UINT message, WPARAM wparam, LPARAM lparam, DWORD_PTR* result) {
  *result = 0;
  if (!window) return false;
  return SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG, kAnswerMs, result) != 0;
}

// The title as the window manager keeps it: no message goes to the owner, so enumerating windows
// never waits on a busy program.
std::wstring TitleOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring text(std::size_t(length) + 1, L'\0');
  const int got = GetWindowTextW(window, &text[0], length + 1);
  text.resize(got > 0 ? std::size_t(got) : 0);
  return text;
}

struct Search {
  const std::function<bool(HWND)>* match;
  HWND found;
};

BOOL CALLBACK SearchOne(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  if ((*search->match)(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// The first top-level window that `match` accepts, waiting up to `timeout_ms`.
HWND FindTop(const std::function<bool(HWND)>& match, DWORD timeout_ms) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        Search search{&match, nullptr};
        EnumWindows(SearchOne, reinterpret_cast<LPARAM>(&search));
        found = search.found;
        return found != nullptr;
      },
      timeout_ms);
  return found;
}

bool IsDialogClass(HWND window) { return ClassOf(window) == L"#32770"; }

BOOL CALLBACK CollectChild(HWND window, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

bool IsTextStatic(HWND window) {
  if (_wcsicmp(ClassOf(window).c_str(), L"Static") != 0) return false;
  const LONG_PTR type = GetWindowLongPtrW(window, GWL_STYLE) & SS_TYPEMASK;
  return type != SS_ICON && type != SS_BITMAP && type != SS_ENHMETAFILE;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    if (condition()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    const ULONGLONG left = deadline - now;
    Sleep(DWORD(left < kPollMs ? left : kPollMs));
  }
}

// --- Process ---

Process::~Process() { Reset(); }

Process::Process(Process&& other) noexcept : handle_(std::move(other.handle_)), id_(other.id_) { other.id_ = 0; }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Reset();
    handle_ = std::move(other.handle_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void Process::Reset() {
  if (handle_ && Running()) Kill();
  handle_.reset();
  id_ = 0;
}

Process Process::Start(const std::wstring& program, const std::wstring& args, DWORD* error) {
  // CreateProcessW may write into the command line, so it gets its own buffer.
  std::wstring line = L"\"" + program + L"\"";
  if (!args.empty()) line += L" " + args;
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  Process process;
  // Wine now and then fails to bring up a new process while the machine is busy (ERROR_INTERNAL_ERROR,
  // the process never ran): that is tried again, twice.
  for (int attempt = 1;; ++attempt) {
    std::vector<wchar_t> line_copy = buffer;
    if (CreateProcessW(program.c_str(), line_copy.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &info)) {
      break;
    }
    const DWORD failure = GetLastError();
    if (failure != ERROR_INTERNAL_ERROR || attempt == 3) {
      if (error) *error = failure;
      return process;
    }
    Sleep(200);
  }
  win32::UniqueHandle thread(info.hThread);
  process.handle_.reset(info.hProcess);
  process.id_ = info.dwProcessId;
  if (error) *error = ERROR_SUCCESS;
  return process;
}

bool Process::Wait(DWORD timeout_ms) const {
  return handle_ && WaitForSingleObject(handle_.get(), timeout_ms) == WAIT_OBJECT_0;
}

std::optional<DWORD> Process::ExitCode() const {
  DWORD code = 0;
  if (!Wait(0) || !GetExitCodeProcess(handle_.get(), &code)) return std::nullopt;
  return code;
}

bool Process::Kill(UINT exit_code) {
  if (!handle_) return false;
  if (Wait(0)) return true;
  TerminateProcess(handle_.get(), exit_code);
  // Termination is asynchronous: wait so that the program's files and windows are gone.
  return Wait(10000);
}

// --- Windows ---

DWORD ProcessIdOf(HWND window) {
  DWORD pid = 0;
  if (window) GetWindowThreadProcessId(window, &pid);
  return pid;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  const int got = window ? GetClassNameW(window, name, 256) : 0;
  return std::wstring(name, got > 0 ? std::size_t(got) : 0);
}

std::wstring TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!Send(window, WM_GETTEXTLENGTH, 0, 0, &length) || length == 0) return {};
  // The text may grow between the two messages; what fits is what we read.
  std::wstring text(std::size_t(length) + 1, L'\0');
  DWORD_PTR got = 0;
  if (!Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), &got)) return {};
  text.resize(got < length ? std::size_t(got) : std::size_t(length));
  return text;
}

HWND FindTopWindow(const std::wstring& title, DWORD pid, DWORD timeout_ms, Visibility visibility) {
  return FindTop(
      [&](HWND window) {
        if (pid != 0 && ProcessIdOf(window) != pid) return false;
        const bool visible = IsWindowVisible(window) != FALSE;
        if (visibility != Visibility::kAny && visible != (visibility == Visibility::kVisible)) return false;
        return TitleOf(window) == title;
      },
      timeout_ms);
}

std::vector<HWND> TopWindowsOf(DWORD pid) {
  std::vector<HWND> all;
  EnumWindows(CollectChild, reinterpret_cast<LPARAM>(&all));
  std::vector<HWND> mine;
  for (HWND window : all) {
    if (ProcessIdOf(window) == pid) mine.push_back(window);
  }
  return mine;
}

HWND FindDialog(const std::wstring& title, DWORD pid, DWORD timeout_ms, HWND except) {
  return FindTop(
      [&](HWND window) {
        return window != except && (pid == 0 || ProcessIdOf(window) == pid) && IsWindowVisible(window) &&
               IsDialogClass(window) && TitleOf(window) == title;
      },
      timeout_ms);
}

HWND FindOwnedDialog(HWND owner, const std::wstring& title, DWORD timeout_ms) {
  if (!owner) return nullptr;
  return FindTop(
      [&](HWND window) {
        return GetWindow(window, GW_OWNER) == owner && IsWindowVisible(window) && IsDialogClass(window) &&
               TitleOf(window) == title;
      },
      timeout_ms);
}

std::wstring MessageText(HWND box) {
  std::vector<HWND> children;
  if (box) EnumChildWindows(box, CollectChild, reinterpret_cast<LPARAM>(&children));
  // Dialog templates store the id as 16 bits, so 0xFFFF may read back as -1 as well.
  for (HWND child : children) {
    if (GetParent(child) == box && (GetWindowLongPtrW(child, GWLP_ID) & 0xFFFF) == 0xFFFF && IsTextStatic(child)) {
      std::wstring text = TextOf(child);
      if (!text.empty()) return text;
    }
  }
  for (HWND child : children) {
    if (IsTextStatic(child)) {
      std::wstring text = TextOf(child);
      if (!text.empty()) return text;
    }
  }
  return {};
}

HWND Control(HWND parent, int id) { return parent ? GetDlgItem(parent, id) : nullptr; }

std::wstring ControlText(HWND parent, int id) {
  HWND control = Control(parent, id);
  return control ? TextOf(control) : std::wstring();
}

bool IsControlVisible(HWND parent, int id) {
  HWND control = Control(parent, id);
  return control && IsWindowVisible(control);
}

bool IsControlEnabled(HWND parent, int id) {
  HWND control = Control(parent, id);
  return control && IsWindowEnabled(control);
}

int CheckState(HWND parent, int id) {
  DWORD_PTR state = 0;
  if (!Send(Control(parent, id), BM_GETCHECK, 0, 0, &state)) return BST_UNCHECKED;
  return int(state);
}

int ProgressPos(HWND parent, int id) {
  DWORD_PTR pos = 0;
  if (!Send(Control(parent, id), PBM_GETPOS, 0, 0, &pos)) return -1;
  return int(pos);
}

std::pair<int, int> ProgressRange(HWND parent, int id) {
  // Without a PBRANGE (a pointer means nothing in the other process) the return value is the limit
  // that wParam asks for: TRUE the low one, FALSE the high one.
  HWND control = Control(parent, id);
  DWORD_PTR low = 0;
  DWORD_PTR high = 0;
  if (!Send(control, PBM_GETRANGE, TRUE, 0, &low) || !Send(control, PBM_GETRANGE, FALSE, 0, &high)) return {-1, -1};
  return {int(low), int(high)};
}

bool IsMinimized(HWND window) { return window && IsIconic(window); }

std::vector<std::wstring> ListBoxItems(HWND parent, int id) {
  std::vector<std::wstring> items;
  HWND list = Control(parent, id);
  DWORD_PTR count = 0;
  if (!list || !Send(list, LB_GETCOUNT, 0, 0, &count) || static_cast<LRESULT>(count) == LB_ERR) return items;
  for (DWORD_PTR i = 0; i < count; ++i) {
    DWORD_PTR length = 0;
    if (!Send(list, LB_GETTEXTLEN, i, 0, &length) || static_cast<LRESULT>(length) == LB_ERR) break;
    // LB_GETTEXT carries its text across processes like WM_GETTEXT does.
    std::vector<wchar_t> text(length + 1, L'\0');
    DWORD_PTR got = 0;
    if (!Send(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()), &got)) break;
    items.emplace_back(text.data());
  }
  return items;
}

bool Click(HWND parent, int id) {
  HWND button = Control(parent, id);
  if (!button || !IsWindowVisible(button) || !IsWindowEnabled(button)) return false;
  // A window disabled by its own modal dialog takes no clicks from a person either.
  HWND root = GetAncestor(button, GA_ROOT);
  if (root && !IsWindowEnabled(root)) return false;
  return PostMessageW(button, BM_CLICK, 0, 0) != 0;
}

bool Close(HWND window) { return window && IsWindow(window) && PostMessageW(window, WM_CLOSE, 0, 0) != 0; }

namespace {

// Memory in another process, freed with it.
class RemoteMemory {
 public:
  RemoteMemory(HANDLE process, SIZE_T size)
      : process_(process), address_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE)) {}
  ~RemoteMemory() {
    if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
  }
  RemoteMemory(const RemoteMemory&) = delete;
  RemoteMemory& operator=(const RemoteMemory&) = delete;
  void* get() const { return address_; }

 private:
  HANDLE process_;
  void* address_;
};

struct TooltipSearch {
  DWORD pid;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectTooltips(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<TooltipSearch*>(param);
  if (ProcessIdOf(window) == search->pid && ClassOf(window) == TOOLTIPS_CLASSW) search->found.push_back(window);
  return TRUE;
}

}  // namespace

std::vector<std::wstring> NotificationAreaTips() {
  std::vector<std::wstring> tips;
  HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
  if (!tray) return tips;
  TooltipSearch search{ProcessIdOf(tray), {}};
  EnumWindows(CollectTooltips, reinterpret_cast<LPARAM>(&search));
  win32::UniqueHandle owner(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, search.pid));
  HANDLE shell = owner.get();
  if (!shell) return tips;
  {
    constexpr SIZE_T kTextChars = 256;
    RemoteMemory info(shell, sizeof(TTTOOLINFOW));
    RemoteMemory text(shell, kTextChars * sizeof(wchar_t));
    for (HWND tooltip : search.found) {
      DWORD_PTR count = 0;
      if (!info.get() || !text.get() || !Send(tooltip, TTM_GETTOOLCOUNT, 0, 0, &count)) continue;
      for (DWORD_PTR i = 0; i < count; ++i) {
        TTTOOLINFOW ti = {};
        ti.cbSize = sizeof ti;
        ti.lpszText = static_cast<LPWSTR>(text.get());
        wchar_t zero[kTextChars] = {};
        DWORD_PTR ok = 0;
        if (!WriteProcessMemory(shell, text.get(), zero, sizeof zero, nullptr) ||
            !WriteProcessMemory(shell, info.get(), &ti, sizeof ti, nullptr) ||
            !Send(tooltip, TTM_ENUMTOOLSW, i, reinterpret_cast<LPARAM>(info.get()), &ok) || !ok) {
          continue;
        }
        wchar_t read[kTextChars] = {};
        if (ReadProcessMemory(shell, text.get(), read, sizeof read - sizeof(wchar_t), nullptr)) tips.push_back(read);
      }
    }
  }
  return tips;
}

// --- Screenshots ---

std::uint32_t Image::Pixel(int x, int y) const {
  const std::uint8_t* p = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
  return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
}

namespace {

std::optional<Image> CaptureRect(RECT area) {
  RECT desktop{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
  desktop.right = desktop.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
  desktop.bottom = desktop.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  RECT clipped{};
  if (!IntersectRect(&clipped, &area, &desktop)) return std::nullopt;
  const int width = clipped.right - clipped.left;
  const int height = clipped.bottom - clipped.top;

  win32::WindowDC screen(nullptr);
  if (!screen.get()) return std::nullopt;
  win32::UniqueMemoryDC memory(CreateCompatibleDC(screen.get()));
  if (!memory) return std::nullopt;

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // negative: rows top first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  win32::UniqueBitmap bitmap(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || !bits) return std::nullopt;

  Image image;
  {
    win32::SelectedObject selected(memory.get(), bitmap.get());
    if (!selected.ok()) return std::nullopt;
    if (!BitBlt(memory.get(), 0, 0, width, height, screen.get(), clipped.left, clipped.top, SRCCOPY | CAPTUREBLT))
      return std::nullopt;
    GdiFlush();
  }

  // DIB rows are padded to 4 bytes and hold B, G, R.
  const std::size_t stride = (std::size_t(width) * 3 + 3) & ~std::size_t{3};
  const auto* src = static_cast<const std::uint8_t*>(bits);
  image.width = width;
  image.height = height;
  image.rgb.resize(std::size_t(width) * std::size_t(height) * 3);
  std::uint8_t* dst = image.rgb.data();
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = src + std::size_t(y) * stride;
    for (int x = 0; x < width; ++x, dst += 3) {
      dst[0] = row[x * 3 + 2];
      dst[1] = row[x * 3 + 1];
      dst[2] = row[x * 3];
    }
  }
  return image;
}

}  // namespace

bool WaitForPainting(HWND window) {
  DWORD_PTR ignored = 0;
  // RedrawWindow waits for the window's thread without a time limit: a program that does not answer
  // at all is found out first.
  if (!window || !Send(window, WM_NULL, 0, 0, &ignored)) return false;
  // For a window of another thread the paint messages are sent, and this returns once each has been
  // handled. Only what waits to be painted is painted: a part already on the screen is not erased
  // and drawn again, so a capture cannot fall between the two.
  RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  // Wine paints into memory of the window's process, and puts that on the screen when a thread of
  // the process finds no message waiting for it. For a window of this process, this thread does so
  // here: it asks for a message that is never sent.
  if (ProcessIdOf(window) == GetCurrentProcessId()) {
    MSG none;
    PeekMessageW(&none, reinterpret_cast<HWND>(-1), WM_APP + 0x3FFF, WM_APP + 0x3FFF, PM_NOREMOVE);
    return true;
  }
  // In another process that thread is the window's own, back from the paint messages, and nothing
  // tells from outside when it has found its queue empty, nor when the display has shown what it
  // put there. Making it answer twice more leaves it that moment: every screenshot of the tests,
  // taken after the test had read the window, came out whole, also with the machine kept busy. A
  // window captured within milliseconds of first appearing, on a busy machine, can still show
  // unpainted.
  return Send(window, WM_NULL, 0, 0, &ignored) && Send(window, WM_NULL, 0, 0, &ignored);
}

std::optional<Image> CaptureScreen() {
  RECT all{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
  all.right = all.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
  all.bottom = all.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  return CaptureRect(all);
}

std::optional<Image> CaptureWindow(HWND window) {
  RECT area{};
  if (!window || !GetWindowRect(window, &area)) return std::nullopt;
  return CaptureRect(area);
}

bool SavePng(const Image& image, const std::filesystem::path& path) {
  if (image.width <= 0 || image.height <= 0 || image.rgb.size() != std::size_t(image.width) * image.height * 3)
    return false;
  return WritePng(path, image.rgb.data(), image.width, image.height, std::size_t(image.width) * 3);
}

bool ScreenshotScreen(const std::filesystem::path& path) {
  const std::optional<Image> image = CaptureScreen();
  return image && SavePng(*image, path);
}

bool ScreenshotWindow(HWND window, const std::filesystem::path& path) {
  const std::optional<Image> image = CaptureWindow(window);
  return image && SavePng(*image, path);
}

std::wstring UnixPath(const std::filesystem::path& path) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unix_name) return L"";
  char* name = unix_name(path.c_str());
  std::string text = name ? name : "";
  ::HeapFree(::GetProcessHeap(), 0, name);
  int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(size, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], size);
  return wide;
}

bool RunUnix(const wchar_t* program, std::wstring command, const std::function<bool()>& done) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(program, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return false;
  }
  win32::UniqueHandle process(info.hProcess);
  win32::UniqueHandle thread(info.hThread);
  return WaitUntil(done, 10000);
}

std::string AccessListOf(const std::filesystem::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
    return "?";
  }
  win32::UniqueLocalMemory owned(descriptor);
  LPSTR text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              &text, nullptr)) {
    return "?";
  }
  win32::UniqueLocalMemory ownedText(text);
  return text;
}

bool EveryoneMayWrite(const std::filesystem::path& path) {
  const std::string access = AccessListOf(path);
  for (std::string::size_type end = access.find(";;;WD)"); end != std::string::npos;
       end = access.find(";;;WD)", end + 1)) {
    const std::string::size_type start = access.rfind(';', end - 1);
    const std::string rights = access.substr(start + 1, end - start - 1);
    if (rights == "FA" || rights.find("GW") != std::string::npos || rights.find("GA") != std::string::npos) return true;
    if (rights.rfind("0x", 0) == 0 && (std::stoul(rights, nullptr, 16) & (FILE_WRITE_DATA | FILE_APPEND_DATA))) {
      return true;
    }
  }
  return false;
}

bool LetEveryoneChange(const std::filesystem::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;FA;;;WD)", SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    return false;
  }
  win32::UniqueLocalMemory owned(descriptor);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return false;
  std::wstring name = path.wstring();
  return ::SetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                                 nullptr) == ERROR_SUCCESS &&
         AccessListOf(path).find(";WD)") != std::string::npos;
}

std::vector<PendingRename> PendingRenames() {
  std::vector<PendingRename> renames;
  win32::UniqueRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                      key.put()) != ERROR_SUCCESS) {
    return renames;
  }
  std::vector<wchar_t> value(1 << 16);
  DWORD size = static_cast<DWORD>((value.size() - 2) * sizeof(wchar_t));
  if (::RegQueryValueExW(key.get(), L"PendingFileRenameOperations", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS) {
    return renames;
  }
  // "!" before a new name lets it replace an existing file; "\??\" starts every name.
  auto plain = [](std::wstring path) {
    if (!path.empty() && path[0] == L'!') path.erase(0, 1);
    if (path.rfind(L"\\??\\", 0) == 0) path.erase(0, 4);
    return std::filesystem::path(path);
  };
  // Pairs of names: what is renamed and its new name, which is empty for a removal.
  const wchar_t* end = value.data() + size / sizeof(wchar_t);
  for (const wchar_t* p = value.data(); p < end && *p;) {
    std::wstring from = p;
    p += from.size() + 1;
    std::wstring to = p < end ? p : L"";
    p += to.size() + 1;
    renames.push_back({plain(from), plain(to)});
  }
  return renames;
}

std::vector<std::filesystem::path> PendingRemovals() {
  std::vector<std::filesystem::path> removals;
  for (const PendingRename& rename : PendingRenames()) {
    if (rename.to.empty()) removals.push_back(rename.from);
  }
  return removals;
}

FolderLink::~FolderLink() {
  if (link_.empty()) return;
  RunUnix(L"Z:\\bin\\rm", L"rm " + UnixPath(link_),
          [&] { return ::GetFileAttributesW(link_.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

bool FolderLink::Make(const std::filesystem::path& link, const std::filesystem::path& target) {
  const std::wstring from = UnixPath(target);
  const std::wstring parent = UnixPath(link.parent_path());
  if (from.empty() || parent.empty()) return false;
  if (!RunUnix(L"Z:\\bin\\ln", L"ln -sfn " + from + L" " + parent + L"/" + link.filename().wstring(),
               [&] { return ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; })) {
    return false;
  }
  link_ = link;
  const DWORD shown = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  return (::GetFileAttributesW(link.c_str()) & shown) == shown;
}

std::vector<DWORD> ProcessesNamed(const wchar_t* name) {
  std::vector<DWORD> ids;
  win32::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (_wcsicmp(entry.szExeFile, name) == 0) ids.push_back(entry.th32ProcessID);
  }
  return ids;
}

std::optional<Shortcut> ReadShortcut(const std::filesystem::path& link) {
  win32::ComInit com;
  win32::ComPtr<IShellLinkW> shell;
  win32::ComPtr<IPersistFile> file;
  wchar_t target[MAX_PATH] = {}, folder[MAX_PATH] = {};
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, shell.put_void())) ||
      FAILED(shell->QueryInterface(IID_IPersistFile, file.put_void())) ||
      FAILED(file->Load(link.wstring().c_str(), STGM_READ)) ||
      FAILED(shell->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) ||
      FAILED(shell->GetWorkingDirectory(folder, MAX_PATH))) {
    return std::nullopt;
  }
  return Shortcut{std::filesystem::path(target).lexically_normal(), folder};
}

}  // namespace robot
