#include "text/setup_text.h"

#include <cstdio>
#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string CommandLineTail(const std::string& command_line) {
  std::size_t i = 0;
  const std::size_t n = command_line.size();
  if (i < n && command_line[i] == '"') {
    ++i;
    while (i < n && command_line[i] != '"') ++i;
    if (i < n) ++i;  // the closing quote
  } else {
    while (i < n && !IsBlank(command_line[i])) ++i;
  }
  while (i < n && IsBlank(command_line[i])) ++i;
  return command_line.substr(i);
}

StartFlags ParseStartFlags(const std::string& tail) {
  StartFlags flags;
  if (tail == "-fix" || tail == "-fixfile") flags.unattended = true;
  if (tail == "-s" || tail == "-S") flags.unattended = flags.silent = true;
  if (tail == "-uninstall -s" || tail == "-uninstall -S") flags.uninstall = flags.unattended = flags.silent = true;
  return flags;
}

std::vector<std::string> SplitByAny(const std::string& text, const std::string& delimiters) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    if (delimiters.find(c) != std::string::npos) {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

std::string MajorMinorVersion(const std::string& version) {
  std::vector<std::string> pieces = SplitByAny(version, ".");
  if (pieces.size() < 2) return "";
  return pieces[0] + "." + pieces[1];
}

std::string WizardTitle(const std::string& version) {
  return "Zeva数字证书客户端软件 " + MajorMinorVersion(version) + " 安装程序";
}

std::size_t Utf8Cut(std::string_view text, std::size_t limit) {
  const std::size_t end = text.size() < limit ? text.size() : limit;
  // The last character that starts before end stays only when it ends there too (a text cut short
  // before it came here may end in half a character).
  std::size_t start = end;
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
  if (start == 0) return 0;
  const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return start - 1 + length <= end ? end : start - 1;
}

std::size_t Utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::string ComposeStatusText(const std::string& line, const std::string& previous) {
  return line + "\r\n" + previous.substr(0, Utf8Cut(previous, kStatusKeepBytes));
}

std::string CorruptPackageMessage(int code) {
  char text[96];
  std::snprintf(text, sizeof text, "安装程序被损坏,请重新下载!\nCode=%d", code);
  return text;
}

PackageTempPaths MakePackageTempPaths(const std::string& tempFolder) {
  constexpr std::size_t kPathBuffer = 260;  // UTF-16 units with its NUL
  const std::string& f = tempFolder;
  bool drive = f.size() >= 3 && ((f[0] >= 'A' && f[0] <= 'Z') || (f[0] >= 'a' && f[0] <= 'z')) && f[1] == ':' &&
               (f[2] == '\\' || f[2] == '/');
  bool unc = f.size() >= 3 && f[0] == '\\' && f[1] == '\\';
  bool ends_with_separator = !f.empty() && (f.back() == '\\' || f.back() == '/');
  // The longest of the four names decides whether they all fit.
  if (!(drive || unc) || !ends_with_separator || Utf16Length(f) + std::strlen("setupdir.ezpi") >= kPathBuffer) return {};
  return {f + "setupdir.ezpi", f + "setupdir.ezps", f + "windir.ezpi", f + "windir.ezps"};
}

int ParseDeferralMinutes(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  if (begin == end) return 0;
  if (text[begin] == '-') {
    // A negative number waits no time; anything else after the sign is unreadable, which is 0 too.
    return 0;
  }
  int minutes = 0;
  for (std::size_t i = begin; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    // Saturates instead of overflowing: a long row of digits is still "more than the cap".
    if (minutes <= kMaxDeferralMinutes) minutes = minutes * 10 + (text[i] - '0');
  }
  return minutes > kMaxDeferralMinutes ? kMaxDeferralMinutes : minutes;
}

namespace {

// A folder text for comparing: enclosing quotes and one trailing separator dropped.
std::string FolderKey(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  if (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  return text;
}

// Equal but for the case of ASCII letters. Every byte of a UTF-8 character beyond ASCII is 0x80 or
// above, so those bytes must match exactly.
bool SameFolderText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

std::string ExpandAsTheSystem(const std::string& text, const EnvironmentLookup& environment) {
  auto same = [](const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return i == a.size() && b[i] == '\0';
  };
  auto value = [&](const std::string& name) -> std::optional<std::string> {
    const char* native = same(name, "ProgramFiles")         ? "ProgramW6432"
                         : same(name, "CommonProgramFiles") ? "CommonProgramW6432"
                                                            : nullptr;
    if (native) {
      if (std::optional<std::string> found = environment(native)) return found;
    }
    return environment(name);
  };
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('%', at);
    const std::size_t close = open == std::string::npos ? std::string::npos : text.find('%', open + 1);
    if (close == std::string::npos) break;
    out.append(text, at, open - at);
    std::optional<std::string> found = close > open + 1 ? value(text.substr(open + 1, close - open - 1)) : std::nullopt;
    if (found) {
      out += *found;
    } else {
      out.append(text, open, close - open + 1);
    }
    at = close + 1;
  }
  out.append(text, at, std::string::npos);
  return out;
}

bool PathListNamesFolder(const std::string& pathValue, const std::string& folder,
                         const std::function<std::string(const std::string&)>& expand) {
  const std::string wanted = FolderKey(folder);
  if (wanted.empty()) return false;
  std::size_t begin = 0;
  while (begin <= pathValue.size()) {
    std::size_t end = pathValue.find(';', begin);
    if (end == std::string::npos) end = pathValue.size();
    std::string entry = pathValue.substr(begin, end - begin);
    if (!entry.empty()) {
      if (SameFolderText(FolderKey(entry), wanted)) return true;
      if (expand && entry.find('%') != std::string::npos && SameFolderText(FolderKey(expand(entry)), wanted)) {
        return true;
      }
    }
    begin = end + 1;
  }
  return false;
}

std::string AppendToPathList(const std::string& pathValue, const std::string& folder) {
  std::string entry = FolderKey(folder);
  if (pathValue.empty() || pathValue.back() == ';') return pathValue + entry;
  return pathValue + ";" + entry;
}
