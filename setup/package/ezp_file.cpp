// The platform-independent part of the file operations.
#include "package/ezp_file.h"

#include <cstring>
#include <memory>
#include <new>

bool EzpInputFile::ReadExact(void* buffer, std::size_t count) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    std::size_t got = ReadSome(p, count);
    if (got == 0) return false;
    p += got;
    count -= got;
  }
  return true;
}

bool EzpFileHoldsExactly(const std::string& path, const std::uint8_t* content, std::size_t length) {
  constexpr std::size_t kCompareChunk = 64 * 1024;
  EzpInputFile file;
  std::uint64_t size = 0;
  if (!file.Open(path) || !file.Size(&size) || size != length) return false;
  std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[kCompareChunk]);
  if (!chunk) return false;
  for (std::size_t done = 0; done < length;) {
    std::size_t n = length - done < kCompareChunk ? length - done : kCompareChunk;
    if (!file.ReadExact(chunk.get(), n) || std::memcmp(chunk.get(), content + done, n) != 0) return false;
    done += n;
  }
  // The size was right and every byte matched; a file that grew meanwhile is not identical.
  std::uint8_t extra;
  return file.ReadSome(&extra, 1) == 0;
}

bool IsEzpCopyName(std::u16string_view name) {
  const std::u16string_view prefix = u"~ezp", suffix = u".tmp";
  if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
      name.substr(name.size() - suffix.size()) != suffix) {
    return false;
  }
  const std::u16string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  auto hex = [](std::u16string_view digits) {
    if (digits.empty()) return false;
    for (char16_t c : digits) {
      if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    }
    return true;
  };
  const std::size_t dash = middle.find(u'-');
  return dash != std::u16string_view::npos && hex(middle.substr(0, dash)) && hex(middle.substr(dash + 1));
}
