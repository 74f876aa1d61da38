#include "package/ezp_names.h"

#include <cstring>

#include "package/ezp_format.h"

namespace {

bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool IsTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE); }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A component of dots and spaces only, with at least one dot: "..", and the forms Windows trims down
// to it.
bool IsDotsComponent(const std::string& c) {
  bool any_dot = false;
  for (char ch : c) {
    if (ch == '.') any_dot = true;
    else if (ch != ' ') return false;
  }
  return any_dot;
}

// Windows takes a component as a device when the part before its first dot, trailing spaces
// removed, is a device name. Dots and spaces are never trail bytes, so a byte search finds them.
bool IsDeviceName(const std::string& component) {
  std::string base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& ch : base) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (base == device) return true;
  }
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

}  // namespace

std::size_t NextEzpChar(const std::string& text, std::size_t i) {
  return IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? i + 2 : i + 1;
}

std::vector<std::string> SplitEzpPath(const std::string& path) {
  std::vector<std::string> components;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < path.size(); i = NextEzpChar(path, i)) {
    if (IsSeparator(path[i])) {
      components.push_back(path.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  components.push_back(path.substr(begin));
  return components;
}

std::size_t FindLastEzpPathSeparator(const std::string& path) {
  std::size_t last = std::string::npos;
  for (std::size_t i = 0; i < path.size(); i = NextEzpChar(path, i)) {
    if (IsSeparator(path[i])) last = i;
  }
  return last;
}

EzpStatus CheckEzpEntryName(const std::string& name) {
  if (name.size() > kEzpMaxNameLength) return EzpStatus::kNameTooLong;
  if (name.size() < 2 || name[0] != '\\') return EzpStatus::kNameNoLeadingSeparator;
  for (std::size_t i = 0; i < name.size(); i = NextEzpChar(name, i)) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (IsLeadByte(c)) {
      if (i + 1 >= name.size() || !IsTrailByte(static_cast<unsigned char>(name[i + 1]))) {
        return EzpStatus::kNameBrokenCharacter;
      }
    } else if (c < 0x20) {
      return EzpStatus::kNameControlCharacter;
    } else if (c == ':') {
      return EzpStatus::kNameColon;
    } else if (std::strchr("<>\"|?*", c)) {
      return EzpStatus::kNameReservedCharacter;
    }
  }
  // The first component is the empty text before the leading "\".
  std::vector<std::string> components = SplitEzpPath(name);
  for (std::size_t k = 1; k < components.size(); ++k) {
    const std::string& c = components[k];
    if (c.empty()) return k == 1 ? EzpStatus::kNameNoLeadingSeparator : EzpStatus::kNameEmptyComponent;
    if (IsDotsComponent(c)) return EzpStatus::kNameDotsComponent;
    if (c.back() == '.' || c.back() == ' ') return EzpStatus::kNameTrailingDotOrSpace;
    if (IsDeviceName(c)) return EzpStatus::kNameDeviceName;
  }
  return EzpStatus::kOk;
}

std::string EzpNameForDisplay(std::string_view cp936) {
  const std::string bytes(cp936);
  std::string shown, character;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t next = NextEzpChar(bytes, i);
    if (EzpNameToText(std::string_view(bytes).substr(i, next - i), &character)) {
      shown += character;
    } else {
      shown += "\xEF\xBF\xBD";  // U+FFFD
    }
    i = next;
  }
  return shown;
}

EzpStatus JoinEzpEntryPath(const std::string& folder, const std::string& name, std::string* path) {
  EzpStatus status = CheckEzpEntryName(name);
  if (status != EzpStatus::kOk) return status;
  // Each component on its own, so that no character can reach across a separator, and checked
  // again as UTF-8 (where every byte of a character beyond ASCII is 0x80 or above, so that a byte
  // search is a character search) before anything is made from it.
  std::string joined = folder, text;
  std::size_t begin = 1;
  for (std::size_t i = 1;; i = NextEzpChar(name, i)) {
    if (i < name.size() && !IsSeparator(name[i])) continue;
    if (!EzpNameToText(std::string_view(name).substr(begin, i - begin), &text)) {
      return EzpStatus::kNameUndefinedCharacter;
    }
    for (char c : text) {
      if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\\/:<>\"|?*", c)) return EzpStatus::kNameReservedCharacter;
    }
    if (text.empty() || IsDotsComponent(text) || text.back() == '.' || text.back() == ' ' || IsDeviceName(text)) {
      return EzpStatus::kNameReservedCharacter;
    }
    joined += text;
    if (i >= name.size()) break;
    joined += name[i];
    begin = i + 1;
  }
  *path = std::move(joined);
  return EzpStatus::kOk;
}
