#include "package/ezp_names.h"

#include <iconv.h>

namespace {

// One whole conversion; false on any byte sequence the source does not define or any character the
// target cannot hold (iconv without "//TRANSLIT" takes no look-alike).
bool Convert(const char* to, const char* from, std::string_view in, std::string* out) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string buffer(in.size() * 4 + 16, '\0');
  char* source = const_cast<char*>(in.data());
  std::size_t sourceLeft = in.size();
  char* target = &buffer[0];
  std::size_t targetLeft = buffer.size();
  const bool ok = ::iconv(cd, &source, &sourceLeft, &target, &targetLeft) != static_cast<std::size_t>(-1) &&
                  sourceLeft == 0 && ::iconv(cd, nullptr, nullptr, &target, &targetLeft) != static_cast<std::size_t>(-1);
  ::iconv_close(cd);
  if (ok) {
    buffer.resize(buffer.size() - targetLeft);
    *out = std::move(buffer);
  }
  return ok;
}

}  // namespace

bool EzpNameToText(std::string_view cp936, std::string* text) { return Convert("UTF-8", "CP936", cp936, text); }

bool EzpNameFromText(std::string_view text, std::string* cp936) { return Convert("CP936", "UTF-8", text, cp936); }
