// Loading package indexes and reading and extracting verified entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "package/ezp_format.h"
#include "package/ezp_names.h"
#include "package/ezp_status.h"
#include "package/ezp_store.h"


// One entry of a loaded index.
struct EzpEntry {
  std::string name;       // code page 936, the same text as the entry's key
  std::string storePath;  // the index path with its last four characters replaced by "ezps"
  std::int32_t offset = 0;
  std::int32_t length = 0;
  EzpDigest digest{};
  bool scrambled = false;
  // When set, the content is read from this store, once its bytes are there, and storePath is never
  // opened.
  EzpStoreBytes store;
};

// Entries by name, in ascending unsigned byte order of the names (std::string compares as memcmp
// does), which is also the order a package is deployed in.
using EzpIndex = std::map<std::string, EzpEntry>;

// Adds the records of the index file at path to index; a record replaces an entry of the same name.
// All or nothing: on any failure index is as it was. Entries read their content from storePath.
[[nodiscard]] EzpStatus LoadEzpIndex(const std::string& path, EzpIndex& index);

// The same for an index held in memory: the same rules (".ezpi" in path, banner, record count,
// later records replacing earlier ones), storePath derived from path as above, and every entry
// loaded gets store, so that its content is read from those bytes. A null store leaves the entries
// reading from storePath.
[[nodiscard]] EzpStatus LoadEzpIndexFromMemory(const std::uint8_t* data, std::size_t size, const std::string& path,
                                               EzpStoreBytes store, EzpIndex& index);

// Reads the entry's content into buffer (capacity bytes), unscrambles it and checks its digest.
// kOk only when the buffer holds the verified plain content.
[[nodiscard]] EzpStatus ReadEzpEntry(const std::string& name, std::uint8_t* buffer, const EzpIndex& index,
                                     std::int32_t capacity);

// Reads and verifies the entry's content into a buffer of its own length. The buffer is reserved
// only after the store was found to hold offset + length bytes, so a damaged record cannot make the
// reader reserve memory that the store does not back.
[[nodiscard]] EzpStatus LoadEzpEntryContent(const std::string& name, const EzpIndex& index,
                                            std::unique_ptr<std::uint8_t[]>* content);

// Makes target hold the entry's content. A target that already holds exactly those bytes is left as
// it is, times and attributes included (*written false). Otherwise the verified content is written
// beside the target and replaces it in one step (*written true), so the target is never
// half-written. Content that cannot be read or fails its digest never reaches the target
// (IsEzpContentError tells those statuses); kCannotWrite when the target cannot be replaced, which
// then is exactly as before. Entries of length 0 are never extracted (kEmptyEntry).
[[nodiscard]] EzpStatus ExtractEzpEntry(const std::string& name, const EzpIndex& index, const std::string& target,
                                        bool* written = nullptr);

// Writes the entry's verified content beside target under a new name of its own, as ExtractEzpEntry
// does, but leaves it there instead of replacing target: *copy receives its path. For a target that
// cannot be replaced now and is to be replaced later. kCannotWrite when the copy cannot be made,
// with nothing left behind.
[[nodiscard]] EzpStatus StageEzpEntry(const std::string& name, const EzpIndex& index, const std::string& target,
                                      std::string* copy);
