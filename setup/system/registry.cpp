#include "system/registry.h"

#include <vector>

#include "system/setup_log.h"
#include "win32/owners.h"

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
  std::vector<BYTE> buffer(kRegStringBuffer);
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(buffer.size());
  // ERROR_MORE_DATA lands here too: a value cut to the buffer must never be taken for the value.
  if (::RegQueryValueExA(key, name.c_str(), nullptr, &type, buffer.data(), &size) != ERROR_SUCCESS) return std::nullopt;
  const char* bytes = reinterpret_cast<const char*>(buffer.data());
  std::size_t length = 0;
  while (length < size && bytes[length] != '\0') ++length;
  return RegText{type, std::string(bytes, length)};
}

bool SetText(HKEY key, const std::string& name, const std::string& text, unsigned long type) {
  // The stored size counts the NUL: a string stored without it reads back with whatever follows.
  return ::RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

bool Writable(const std::string& text, unsigned long type) {
  return (type == REG_SZ || type == REG_EXPAND_SZ) && text.size() < kRegStringBuffer &&
         text.find('\0') == std::string::npos;
}

}  // namespace

std::optional<RegText> ReadRegText(HKEY root, const std::string& subkey, const std::string& name) {
  win32::UniqueRegKey key;
  if (::RegOpenKeyExA(root, subkey.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return std::nullopt;
  return QueryText(key.get(), name);
}

std::string ReadRegString(HKEY root, const std::string& subkey, const std::string& name) {
  std::optional<RegText> value = ReadRegText(root, subkey, name);
  return value ? value->text : std::string();
}

bool WriteRegString(HKEY root, const std::string& subkey, const std::string& name, const std::string& text,
                    unsigned long type) {
  if (!Writable(text, type)) return Logged(false, RootName(root), subkey, name, text, type);
  win32::UniqueRegKey key;
  if (::RegCreateKeyExA(root, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS) {
    return Logged(false, RootName(root), subkey, name, text, type);
  }
  return Logged(SetText(key.get(), name, text, type), RootName(root), subkey, name, text, type);
}

bool WriteRegDword(HKEY root, const std::string& subkey, const std::string& name, unsigned long value) {
  win32::UniqueRegKey key;
  const DWORD data = value;
  const bool written =
      ::RegCreateKeyExA(root, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.put(),
                        nullptr) == ERROR_SUCCESS &&
      ::RegSetValueExA(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) ==
          ERROR_SUCCESS;
  if (written) {
    SetupLog("registry %s\\%s \"%s\" = %lu (REG_DWORD)", RootName(root), subkey.c_str(), name.c_str(), value);
  } else {
    SetupLog("registry %s\\%s \"%s\" could not be written (REG_DWORD)", RootName(root), subkey.c_str(), name.c_str());
  }
  return written;
}

void SetRegStringFirstChar(const std::string& subkey, const std::string& name, char c) {
  if (!IsAsciiLetter(c)) return;
  // Read and written through one key opened (never created) here, so a missing key stays missing.
  win32::UniqueRegKey key;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.put()) !=
      ERROR_SUCCESS) {
    return;
  }
  std::optional<RegText> value = QueryText(key.get(), name);
  if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return;
  std::string& text = value->text;
  // An ASCII letter is never a lead byte of code page 936, so text[1] is a character of its own.
  if (text.size() < 2 || !IsAsciiLetter(text[0]) || text[1] != ':') return;
  text[0] = c;
  if (!Writable(text, value->type)) return;  // a value of 32,768 bytes without a NUL
  (void)Logged(SetText(key.get(), name, text, value->type), "HKLM", subkey, name, text, value->type);
}
