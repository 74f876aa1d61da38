#include "legacy/uninstaller_answer.h"

#include "text/setup_text.h"

void AnswerUninstaller(UninstallerDesk& desk, const std::vector<std::string>& titles) {
  // seen: a window was answered, or the uninstaller's process was seen at work. Once it is, the end
  // of that process ends the wait.
  bool seen = false;
  int idle = 0;
  for (int pass = 0; pass < kAnswerMostPasses; ++pass) {
    desk.Pause(kAnswerPassMs);
    if (std::uintptr_t window = desk.FindFirstWindow(titles)) {
      desk.ClickConfirmButtons(window);
      seen = true;
    } else if (!seen && !desk.IsProcessRunning(kUninstallerProcess)) {
      if (++idle >= kAnswerIdlePasses) return;
      continue;
    }
    if (!desk.IsProcessRunning(kUninstallerProcess)) return;
    seen = true;
    idle = 1;
  }
}

bool IsConfirmButtonText(const std::string& text) {
  return text.find("是") != std::string::npos || text.find("确定") != std::string::npos;
}

std::vector<std::string> OlderClientTitles() {
  std::vector<std::string> titles;
  for (int minor = 0; minor <= 8; ++minor) {
    titles.push_back("Zeva数字证书客户端软件 3." + std::to_string(minor) + " 卸载");
  }
  return titles;
}

std::vector<std::string> SecEngineTitles() {
  std::vector<std::string> titles;
  for (int v = 0; v <= 98; ++v) {
    const std::string version = std::to_string(v / 10) + "." + std::to_string(v % 10);
    titles.push_back("SecEngine安全引擎 " + version + " 卸载");
    titles.push_back("SecSeal公文阅览器 " + version + " 卸载");
  }
  return titles;
}

std::optional<std::string> FittingPath(std::string path) {
  if (Utf16Length(path) >= kLegacyPathBuffer) return std::nullopt;
  return path;
}

namespace {

// ASCII letters in lower case, separators as "\" and runs of them as one.
std::string Normalised(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '/') c = '\\';
    if (c == '\\' && !out.empty() && out.back() == '\\') continue;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out += c;
  }
  return out;
}

}  // namespace

bool NamesOwnUninstaller(const std::string& command, const std::string& installFolder) {
  std::string named = command;
  if (named.size() >= 2 && named.front() == '"' && named.back() == '"') named = named.substr(1, named.size() - 2);
  return !installFolder.empty() && Normalised(named) == Normalised(installFolder + "\\uninstall.exe");
}

std::string UnquotedCommand(const std::string& command) {
  const std::string::size_type first = command.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const std::string::size_type last = command.find_last_not_of(" \t");
  std::string text = command.substr(first, last - first + 1);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return text;
}
