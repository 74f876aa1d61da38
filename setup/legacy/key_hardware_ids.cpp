#include "legacy/key_hardware_ids.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool InfNamesKeyHardwareId(const std::uint8_t* data, std::size_t size) {
  const char* p = reinterpret_cast<const char*>(data);
  const char* end = p + size;
  while (p < end) {
    const char* nul = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)));
    const char* run_end = nul ? nul : end;
    std::string run(p, run_end);
    std::transform(run.begin(), run.end(), run.begin(), AsciiUpper);
    for (const char* id : kKeyHardwareIds) {
      if (run.find(id) != std::string::npos) return true;
    }
    p = run_end + 1;
  }
  return false;
}
