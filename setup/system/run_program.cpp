#include "system/run_program.h"

#include "package/ezp_names.h"

std::optional<std::string> ExpandRunParameters(const std::string& format, const std::string& directory) {
  // A byte search is a character search here: "%" is below every trail byte of code page 936, so a
  // "%" found always starts a character, and so does the ASCII "s" after it.
  std::string parameters = format;
  std::string::size_type at = parameters.find("%s");
  if (at != std::string::npos) parameters.replace(at, 2, directory);
  if (parameters.size() >= kRunTextBuffer) return std::nullopt;
  return parameters;
}

bool IsFullProgramPath(const std::string& path) {
  return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) || path.compare(0, 2, "\\\\") == 0;
}

std::string ProgramInFolder(const std::string& file, const std::string& directory) {
  if (IsFullProgramPath(file) || directory.empty()) return file;
  // Walked by character: a trail byte 0x5C at the end is no separator.
  const bool separated = FindLastEzpPathSeparator(directory) == directory.size() - 1;
  return directory + (separated ? "" : "\\") + file;
}
