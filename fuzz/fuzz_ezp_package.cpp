// Input: a 2-byte little-endian index length, the index, then the store. The whole read path runs
// over it twice: with the store in memory, as the installer has it, and with both in files, as the
// tool has them: load, read and verify every entry, join its name to a folder, extract it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "package/ezp_reader.h"

namespace {

std::string g_dir;

// Inputs are kept small (libFuzzer's -max_len); above this the store is not copied into memory.
constexpr std::size_t kMaxStore = 1u << 20;

bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

void ReadEveryEntry(const EzpIndex& index) {
  for (const auto& [name, entry] : index) {
    std::unique_ptr<std::uint8_t[]> content;
    (void)LoadEzpEntryContent(name, index, &content);
    std::uint8_t small[64];
    (void)ReadEzpEntry(name, small, index, sizeof small);
    std::string joined;
    if (JoinEzpEntryPath(g_dir + "/", name, &joined) == EzpStatus::kOk) {
      // Always the same target: the fuzzer must not fill the disk with names it made up.
      (void)ExtractEzpEntry(name, index, g_dir + "/target");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/fuzz-ezp-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  g_dir = tmpl;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t index_size = data[0] | static_cast<std::size_t>(data[1]) << 8;
  if (index_size > size - 2) index_size = size - 2;
  const std::uint8_t* index_bytes = data + 2;
  const std::uint8_t* store_bytes = index_bytes + index_size;
  std::size_t store_size = size - 2 - index_size;
  const std::string index_path = g_dir + "/f.ezpi";

  // In memory; the files from the run before stay where they are and must not be read.
  if (store_size <= kMaxStore) {
    auto store = MakeEzpStore(std::vector<std::uint8_t>(store_bytes, store_bytes + store_size));
    EzpIndex index;
    if (LoadEzpIndexFromMemory(index_bytes, index_size, index_path, store, index) == EzpStatus::kOk) {
      for (const auto& [name, entry] : index) {
        if (entry.store != store) std::abort();
      }
      ReadEveryEntry(index);
    }
  }

  // In files.
  if (!WriteFile(index_path, index_bytes, index_size) || !WriteFile(g_dir + "/f.ezps", store_bytes, store_size)) {
    std::abort();
  }
  EzpIndex index;
  if (LoadEzpIndex(index_path, index) == EzpStatus::kOk) ReadEveryEntry(index);
  return 0;
}
