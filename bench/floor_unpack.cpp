// The floor the setup program's own work is measured against: the least work its packages ask for,
// done by one thread, one part after the other. It decodes the four package streams carried by a setup
// program, then writes every entry of both packages below a folder, each read from its store,
// unscrambled and checked against its SM3 digest. Nothing overlaps and nothing else is done: no
// scans, no status, no side files, no comparison with what is there.
//
// Usage: floor_unpack SETUP_EXE DEST_FOLDER
// Prints "floor <seconds> s: decoding <s>, writing and checking <s>, <files> files, <bytes> bytes".
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "package/ezp_lzma.h"
#include "package/ezp_names.h"
#include "package/ezp_reader.h"

namespace {

double Now() {
  LARGE_INTEGER frequency, counter;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "floor_unpack: %s %s\n", what, detail.c_str());
  return 1;
}

struct Module {
  HMODULE h = nullptr;
  ~Module() {
    if (h) ::FreeLibrary(h);
  }
};

// Makes the folders of path below dest; the file itself is the caller's.
void MakeFolders(const std::string& path) {
  for (std::size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1)) {
    ::CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor_unpack SETUP_EXE DEST_FOLDER\n");
    return 2;
  }
  Module setup;
  setup.h = ::LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!setup.h) return Fail("cannot open", argv[1]);
  std::string dest = argv[2];
  if (dest.empty() || dest.back() != '\\') dest += '\\';
  ::CreateDirectoryA(dest.c_str(), nullptr);

  const double start = Now();
  std::vector<std::uint8_t> parts[4];
  for (int i = 0; i < 4; ++i) {
    HRSRC found = ::FindResourceA(setup.h, MAKEINTRESOURCEA(129 + i), "EZP");
    HGLOBAL loaded = found ? ::LoadResource(setup.h, found) : nullptr;
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    if (!bytes) return Fail("no package resource", std::to_string(129 + i));
    if (DecodeLzmaAloneToVector(static_cast<const std::uint8_t*>(bytes), ::SizeofResource(setup.h, found), &parts[i],
                                kEzpMaxResourceSize) != EzpStatus::kOk) {
      return Fail("cannot decode resource", std::to_string(129 + i));
    }
  }
  const double decoded = Now();

  unsigned long files = 0;
  unsigned long long bytes = 0;
  const char* names[2] = {"setupdir", "windir"};
  for (int package = 0; package < 2; ++package) {
    EzpIndex index;
    std::vector<std::uint8_t>& indexBytes = parts[2 * package];
    if (LoadEzpIndexFromMemory(indexBytes.data(), indexBytes.size(), std::string(names[package]) + ".ezpi",
                               MakeEzpStore(std::move(parts[2 * package + 1])), index) != EzpStatus::kOk) {
      return Fail("cannot load the index of", names[package]);
    }
    const std::string folder = dest + names[package] + "\\";
    ::CreateDirectoryA(folder.c_str(), nullptr);
    for (const auto& [name, entry] : index) {
      std::unique_ptr<std::uint8_t[]> content;
      if (LoadEzpEntryContent(name, index, &content) != EzpStatus::kOk) return Fail("bad entry", name);
      std::string target;
      if (JoinEzpEntryPath(folder, name, &target) != EzpStatus::kOk) return Fail("bad name", name);
      MakeFolders(target);
      HANDLE file = ::CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) return Fail("cannot create", target);
      DWORD written = 0;
      const BOOL ok = ::WriteFile(file, content.get(), static_cast<DWORD>(entry.length), &written, nullptr);
      ::CloseHandle(file);
      if (!ok || written != static_cast<DWORD>(entry.length)) return Fail("cannot write", target);
      ++files;
      bytes += static_cast<unsigned long long>(entry.length);
    }
  }
  const double end = Now();
  std::printf("floor %.3f s: decoding %.3f s, writing and checking %.3f s, %lu files, %llu bytes\n", end - start,
              decoded - start, end - decoded, files, bytes);
  return 0;
}
