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

SystemResult Logged(SystemResult written, const char* root, const std::string& subkey, const std::string& name,
                    const std::string& text, unsigned long type) {
  if (written) {
    SetupLog("registry %s\\%s \"%s\" = \"%s\" (%s, %zu bytes)", root, subkey.c_str(), name.c_str(), text.c_str(),
             TypeName(type), text.size());
  } else {
    SetupLog("registry %s\\%s \"%s\" could not be written (%s, %zu bytes): %s", root, subkey.c_str(), name.c_str(),
             TypeName(type), text.size(), written.Describe().c_str());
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

// The text as the registry stores it; a failure when it is not a string this module writes.
SystemResult Storable(const std::string& text, unsigned long type, std::wstring* wide) {
  if (type != REG_SZ && type != REG_EXPAND_SZ) return SystemResult::Failed("the type is neither REG_SZ nor REG_EXPAND_SZ", 0);
  if (text.find('\0') != std::string::npos) return SystemResult::Failed("the text holds a NUL", 0);
  if (!win32::TextToWide(text, wide)) return SystemResult::Failed("the text has no UTF-16 form", 0);
  if (wide->size() >= kRegStringBuffer) return SystemResult::Failed("the text is too long for the registry", 0);
  return SystemResult::Done();
}

SystemResult ValueName(const std::string& name, std::wstring* wide) {
  return win32::TextToWide(name, wide) ? SystemResult::Done() : SystemResult::Failed("the value's name has no UTF-16 form", 0);
}

SystemResult SetValue(HKEY key, const std::wstring& name, unsigned long type, const BYTE* data, DWORD size) {
  const LSTATUS status = ::RegSetValueExW(key, name.c_str(), 0, type, data, size);
  return status == ERROR_SUCCESS ? SystemResult::Done() : SystemResult::Failed("RegSetValueExW", static_cast<unsigned long>(status));
}

SystemResult SetText(HKEY key, const std::wstring& name, const std::wstring& text, unsigned long type) {
  // The stored size counts the NUL: a string stored without it reads back with whatever follows.
  return SetValue(key, name, type, reinterpret_cast<const BYTE*>(text.c_str()),
                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Opens (or, with create, creates) root\subkey with access.
SystemResult OpenKey(HKEY root, const std::string& subkey, REGSAM access, bool create, win32::UniqueRegKey* key) {
  std::wstring wide;
  if (!win32::TextToWide(subkey, &wide)) return SystemResult::Failed("the key's name has no UTF-16 form", 0);
  if (create) {
    const LSTATUS status = ::RegCreateKeyExW(root, wide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                             key->put(), nullptr);
    return status == ERROR_SUCCESS ? SystemResult::Done()
                                   : SystemResult::Failed("RegCreateKeyExW", static_cast<unsigned long>(status));
  }
  const LSTATUS status = ::RegOpenKeyExW(root, wide.c_str(), 0, access, key->put());
  return status == ERROR_SUCCESS ? SystemResult::Done() : SystemResult::Failed("RegOpenKeyExW", static_cast<unsigned long>(status));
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

SystemResult WriteRegString(HKEY root, const std::string& subkey, const std::string& name, const std::string& text,
                            unsigned long type) {
  std::wstring stored, wideName;
  win32::UniqueRegKey key;
  SystemResult written = Storable(text, type, &stored);
  if (written) written = ValueName(name, &wideName);
  if (written) written = OpenKey(root, subkey, KEY_SET_VALUE, true, &key);
  if (written) written = SetText(key.get(), wideName, stored, type);
  return Logged(written, RootName(root), subkey, name, text, type);
}

SystemResult WriteRegDword(HKEY root, const std::string& subkey, const std::string& name, unsigned long value) {
  win32::UniqueRegKey key;
  const DWORD data = value;
  std::wstring wideName;
  SystemResult written = ValueName(name, &wideName);
  if (written) written = OpenKey(root, subkey, KEY_SET_VALUE, true, &key);
  if (written) written = SetValue(key.get(), wideName, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
  if (written) {
    SetupLog("registry %s\\%s \"%s\" = %lu (REG_DWORD)", RootName(root), subkey.c_str(), name.c_str(), value);
  } else {
    SetupLog("registry %s\\%s \"%s\" could not be written (REG_DWORD): %s", RootName(root), subkey.c_str(), name.c_str(),
             written.Describe().c_str());
  }
  return written;
}

SystemResult DeleteRegKeyTree(HKEY root, const std::string& subkey) {
  // An empty name would delete everything below root.
  if (subkey.empty()) return SystemResult::Failed("no key is named", 0);
  std::wstring wide;
  if (!win32::TextToWide(subkey, &wide)) return SystemResult::Failed("the key's name has no UTF-16 form", 0);
  const LSTATUS status = ::RegDeleteTreeW(root, wide.c_str());
  if (status == ERROR_SUCCESS) {
    SetupLog("registry %s\\%s deleted", RootName(root), subkey.c_str());
    return SystemResult::Done();
  }
  const SystemResult failed = SystemResult::Failed("RegDeleteTreeW", static_cast<unsigned long>(status));
  if (status != ERROR_FILE_NOT_FOUND) {
    SetupLog("registry %s\\%s could not be deleted: %s", RootName(root), subkey.c_str(), failed.Describe().c_str());
  }
  return failed;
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
  std::wstring stored, wideName;
  if (!Storable(text, value->type, &stored) || !ValueName(name, &wideName)) return;
  // Logged says in the record how the write went; a path left on the old drive stops nothing.
  (void)Logged(SetText(key.get(), wideName, stored, value->type), "HKLM", subkey, name, text, value->type);
}
