#include "system/run_program.h"

std::optional<std::string> ExpandRunParameters(const std::string& format, const std::string& directory) {
  // A byte search is a character search here: "%" is below every trail byte of code page 936, so a
  // "%" found always starts a character, and so does the ASCII "s" after it.
  std::string parameters = format;
  std::string::size_type at = parameters.find("%s");
  if (at != std::string::npos) parameters.replace(at, 2, directory);
  if (parameters.size() >= kRunTextBuffer) return std::nullopt;
  return parameters;
}
