#include "system/registry.h"

#include <vector>

#include "system/setup_log.h"
#include "win32/owners.h"
#include "win32/wide_text.h"

namespace {

const char* RootName(HKEY root) {
  if (root == HKEY_LOCAL_MACHINE) return "HKLM";
  if (root == HKEY_CURRENT_USER) return "HKCU";
  if (root == HKEY_CLASSES_ROOT) return "HKCR";
  if (root == HKEY_USERS) return "HKU";
  return "HK?";
}

const char* TypeName(unsigned long type) { return type == REG_EXPAND_SZ ? "REG_EXPAND_SZ" : "REG_SZ"; }

bool Logged(bool written, const char* root, const std::string& subkey, const std::string& name,
            const std::string& text, unsigned long type) {
  if (written) {
    SetupLog("registry %s\\%s \"%s\" = \"%s\" (%s, %zu bytes)", root, subkey.c_str(), name.c_str(), text.c_str(),
             TypeName(type), text.size());
  } else {
    SetupLog("registry %s\\%s \"%s\" could not be written (%s, %zu bytes)", root, subkey.c_str(), name.c_str(),
             TypeName(type), text.size());
  }
  return written;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::optional<RegText> QueryText(HKEY key, const std::string& name) {
  std::wstring wideName;
  if (!win32::TextToWide(name, &wideName)) return std::nullopt;
  // One unit more than the longest value: a value that fills it is too long, never taken cut short.
  std::vector<wchar_t> buffer(kRegStringBuffer + 1);
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  // ERROR_MORE_DATA lands here too: a value cut to the buffer must never be taken for the value.
  if (::RegQueryValueExW(key, wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  const std::size_t units = size / sizeof(wchar_t);
  std::size_t length = 0;
  while (length < units && buffer[length] != L'\0') ++length;
  if (length >= kRegStringBuffer) return std::nullopt;
  // An odd size leaves a byte that is no unit: a value written as bytes, read as far as it is text.
  RegText value{type, std::string()};
  if (!win32::WideToText(std::wstring_view(buffer.data(), length), &value.text)) return std::nullopt;
  return value;
}

// The text as the registry stores it; nothing when it is not a string this module writes.
std::optional<std::wstring> Storable(const std::string& text, unsigned long type) {
  std::wstring wide;
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || text.find('\0') != std::string::npos ||
      !win32::TextToWide(text, &wide) || wide.size() >= kRegStringBuffer) {
    return std::nullopt;
  }
  return wide;
}

bool SetText(HKEY key, const std::string& name, const std::wstring& text, unsigned long type) {
  std::wstring wideName;
  if (!win32::TextToWide(name, &wideName)) return false;
  // The stored size counts the NUL: a string stored without it reads back with whatever follows.
  return ::RegSetValueExW(key, wideName.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Opens (or, with create, creates) root\subkey with access.
bool OpenKey(HKEY root, const std::string& subkey, REGSAM access, bool create, win32::UniqueRegKey* key) {
  std::wstring wide;
  if (!win32::TextToWide(subkey, &wide)) return false;
  if (create) {
    return ::RegCreateKeyExW(root, wide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, key->put(),
                             nullptr) == ERROR_SUCCESS;
  }
  return ::RegOpenKeyExW(root, wide.c_str(), 0, access, key->put()) == ERROR_SUCCESS;
}

}  // namespace

std::optional<RegText> ReadRegText(HKEY root, const std::string& subkey, const std::string& name) {
  win32::UniqueRegKey key;
  if (!OpenKey(root, subkey, KEY_QUERY_VALUE, false, &key)) return std::nullopt;
  return QueryText(key.get(), name);
}

std::string ReadRegString(HKEY root, const std::string& subkey, const std::string& name) {
  std::optional<RegText> value = ReadRegText(root, subkey, name);
  return value ? value->text : std::string();
}

bool WriteRegString(HKEY root, const std::string& subkey, const std::string& name, const std::string& text,
                    unsigned long type) {
  const std::optional<std::wstring> stored = Storable(text, type);
  if (!stored) return Logged(false, RootName(root), subkey, name, text, type);
  win32::UniqueRegKey key;
  if (!OpenKey(root, subkey, KEY_SET_VALUE, true, &key)) return Logged(false, RootName(root), subkey, name, text, type);
  return Logged(SetText(key.get(), name, *stored, type), RootName(root), subkey, name, text, type);
}

bool WriteRegDword(HKEY root, const std::string& subkey, const std::string& name, unsigned long value) {
  win32::UniqueRegKey key;
  const DWORD data = value;
  std::wstring wideName;
  const bool written =
      win32::TextToWide(name, &wideName) && OpenKey(root, subkey, KEY_SET_VALUE, true, &key) &&
      ::RegSetValueExW(key.get(), wideName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) ==
          ERROR_SUCCESS;
  if (written) {
    SetupLog("registry %s\\%s \"%s\" = %lu (REG_DWORD)", RootName(root), subkey.c_str(), name.c_str(), value);
  } else {
    SetupLog("registry %s\\%s \"%s\" could not be written (REG_DWORD)", RootName(root), subkey.c_str(), name.c_str());
  }
  return written;
}

bool DeleteRegKeyTree(HKEY root, const std::string& subkey) {
  std::wstring wide;
  if (subkey.empty() || !win32::TextToWide(subkey, &wide)) return false;
  const LSTATUS status = ::RegDeleteTreeW(root, wide.c_str());
  if (status == ERROR_SUCCESS) {
    SetupLog("registry %s\\%s deleted", RootName(root), subkey.c_str());
    return true;
  }
  if (status != ERROR_FILE_NOT_FOUND) {
    SetupLog("registry %s\\%s could not be deleted (error %ld)", RootName(root), subkey.c_str(), static_cast<long>(status));
  }
  return false;
}

void SetRegStringFirstChar(const std::string& subkey, const std::string& name, char c) {
  if (!IsAsciiLetter(c)) return;
  // Read and written through one key opened (never created) here, so a missing key stays missing.
  win32::UniqueRegKey key;
  if (!OpenKey(HKEY_LOCAL_MACHINE, subkey, KEY_QUERY_VALUE | KEY_SET_VALUE, false, &key)) return;
  std::optional<RegText> value = QueryText(key.get(), name);
  if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return;
  std::string& text = value->text;
  // An ASCII letter is never part of a longer character, so text[1] is a character of its own.
  if (text.size() < 2 || !IsAsciiLetter(text[0]) || text[1] != ':') return;
  text[0] = c;
  const std::optional<std::wstring> stored = Storable(text, value->type);
  if (!stored) return;
  (void)Logged(SetText(key.get(), name, *stored, value->type), "HKLM", subkey, name, text, value->type);
}
