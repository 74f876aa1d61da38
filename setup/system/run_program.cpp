#include "system/run_program.h"

#include "text/setup_text.h"

std::optional<std::string> ExpandRunParameters(const std::string& format, const std::string& directory) {
  std::string parameters = format;
  std::string::size_type at = parameters.find("%s");
  if (at != std::string::npos) parameters.replace(at, 2, directory);
  if (Utf16Length(parameters) >= kRunTextBuffer) return std::nullopt;
  return parameters;
}

bool IsFullProgramPath(const std::string& path) {
  return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) || path.compare(0, 2, "\\\\") == 0;
}

std::string ProgramInFolder(const std::string& file, const std::string& directory) {
  if (IsFullProgramPath(file) || directory.empty()) return file;
  const bool separated = directory.back() == '\\' || directory.back() == '/';
  return directory + (separated ? "" : "\\") + file;
}
