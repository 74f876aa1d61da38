#include "system/reg_file.h"

#include <cstdint>
#include <vector>

#include "package/ezp_names.h"

namespace {

constexpr std::string_view kRegedit4 = "REGEDIT4";
constexpr std::string_view kUnicodeHeader = "Windows Registry Editor Version 5.00";

// The lines of text without their ends ("\r\n" or "\n").
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    begin = end + 1;
  }
  if (!lines.empty() && lines.back().empty()) lines.pop_back();  // after the last line's end
  return lines;
}

// Where a value line's data starts (after its "="): `"name"=...` with the name's escapes, or `@=...`;
// npos for every other line (keys, comments, blank lines, continuations).
std::size_t DataStart(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < line.size() && line[i] == '@') {
    ++i;
  } else if (i < line.size() && line[i] == '"') {
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\') ++i;
    }
    if (i >= line.size()) return std::string::npos;
    ++i;
  } else {
    return std::string::npos;
  }
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i < line.size() && line[i] == '=' ? i + 1 : std::string::npos;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "25,53, 00" as bytes; nothing when a piece is not one or two hex digits. An empty list is no bytes.
std::optional<std::string> HexBytes(const std::string& list) {
  std::string bytes, piece;
  bool any = false;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size() && list[i] != ',') {
      if (list[i] != ' ' && list[i] != '\t') piece += list[i];
      continue;
    }
    if (piece.empty() && i == list.size() && !any) break;
    if (piece.empty() || piece.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : piece) {
      const int digit = HexDigit(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    bytes += static_cast<char>(value);
    piece.clear();
    any = true;
  }
  return bytes;
}

std::string HexList(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string list;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (i > 0) list += ',';
    list += kDigits[b >> 4];
    list += kDigits[b & 15];
  }
  return list;
}

}  // namespace

bool IsRegedit4File(std::string_view bytes) {
  if (bytes.substr(0, kRegedit4.size()) != kRegedit4) return false;
  const std::string_view rest = bytes.substr(kRegedit4.size());
  return rest.empty() || rest[0] == '\r' || rest[0] == '\n';
}

std::string Utf16LeBytes(std::string_view utf8) {
  std::string out;
  auto unit = [&out](std::uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    std::uint32_t code = length == 1 ? lead : length == 2 ? (lead & 0x1Fu) : length == 3 ? (lead & 0x0Fu) : (lead & 0x07u);
    bool whole = length > 0 && i + length <= utf8.size();
    for (std::size_t k = 1; whole && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
      whole = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3Fu);
    }
    if (!whole) {
      unit(0xFFFD);
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      unit(0xD800 + (code >> 10));
      unit(0xDC00 + (code & 0x3FF));
    } else {
      unit(code);
    }
    i += length;
  }
  return out;
}

std::optional<std::string> Regedit4AsUnicodeFile(std::string_view bytes, std::string* problem) {
  std::string text;
  if (!EzpNameToText(bytes, &text)) {
    *problem = "it is not code page 936 text";
    return std::nullopt;
  }
  const std::vector<std::string> lines = Lines(text);
  std::string out = std::string(kUnicodeHeader) + "\r\n";
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t data = DataStart(line);
    const bool strings = data != std::string::npos &&
                         (line.compare(data, 7, "hex(2):") == 0 || line.compare(data, 7, "hex(7):") == 0);
    if (!strings) {
      out += line + "\r\n";
      continue;
    }
    // The list with its continuation lines: a line ending in "\" goes on in the next.
    std::string list = line.substr(data + 7);
    auto trimEnd = [](std::string& s) {
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    };
    trimEnd(list);
    while (!list.empty() && list.back() == '\\' && i + 1 < lines.size()) {
      list.pop_back();
      list += lines[++i];
      trimEnd(list);
    }
    const std::optional<std::string> cp936 = HexBytes(list);
    std::string utf8;
    // The bytes are strings with their NULs, which convert as characters of their own.
    if (!cp936 || !EzpNameToText(*cp936, &utf8)) {
      *problem = "the data of line " + std::to_string(i + 1) + " is not a list of code page 936 string bytes";
      return std::nullopt;
    }
    out += line.substr(0, data + 7) + HexList(Utf16LeBytes(utf8)) + "\r\n";
  }
  return out;
}
