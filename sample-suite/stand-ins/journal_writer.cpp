#include "journal_writer.h"

#include <vector>

namespace journal {

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size : 0, '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
  }
  return out;
}

void AppendField(std::wstring* line, const std::wstring& field) {
  for (wchar_t ch : field) {
    switch (ch) {
      case L'\t': *line += L'\x2409'; break;
      case L'\r': *line += L'\x240D'; break;
      case L'\n': *line += L'\x240A'; break;
      default: *line += ch;
    }
  }
}

}  // namespace

void Write(const wchar_t* kind, std::initializer_list<std::wstring> fields) {
  std::vector<wchar_t> path(32768);
  DWORD length = GetEnvironmentVariableW(L"VANTOR_JOURNAL", path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return;

  std::wstring line = kind;
  for (const std::wstring& field : fields) {
    line += L'\t';
    AppendField(&line, field);
  }
  line += L"\r\n";
  const std::string bytes = Utf8(line);

  // Append-only access: every write goes to the end, whoever else has the file open. A reader
  // that holds it without sharing only delays the line.
  for (int attempt = 0; attempt < 100; ++attempt) {
    HANDLE file = CreateFileW(path.data(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() != ERROR_SHARING_VIOLATION) return;
      Sleep(20);
      continue;
    }
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return;
  }
}

void WriteRun() {
  const std::wstring self = ModulePath(nullptr);
  Write(L"run", {FileNameOf(self), CommandTail(), CurrentFolder(), self});
}

std::wstring CommandTail() {
  // The program's name ends at its closing quote or at the first blank, as the C runtime reads it.
  const wchar_t* p = GetCommandLineW();
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
    if (*p) ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

std::wstring CurrentFolder() {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(size, L'\0');
  DWORD length = GetCurrentDirectoryW(size, &folder[0]);
  folder.resize(length < size ? length : 0);
  return folder;
}

std::wstring ModulePath(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring FileNameOf(const std::wstring& path) {
  std::wstring::size_type slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring FromAnsi(const char* text) {
  if (!text) return L"(null)";
  int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (size <= 1) return std::wstring();
  std::wstring out(size, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &out[0], size);
  out.resize(size - 1);
  return out;
}

}  // namespace journal
