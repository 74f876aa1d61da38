#include "package/ezp_reader.h"

#include <cstring>
#include <memory>
#include <new>

#include "package/ezp_file.h"
#include "package/sm3.h"

namespace {

// An index in memory, read through the same calls as an EzpInputFile.
class MemoryInput {
 public:
  MemoryInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Size(std::uint64_t* size) const {
    *size = size_;
    return true;
  }
  bool Seek(std::uint64_t offset) {
    if (offset > size_) return false;
    at_ = static_cast<std::size_t>(offset);
    return true;
  }
  std::size_t ReadSome(void* buffer, std::size_t count) {
    std::size_t n = count < size_ - at_ ? count : size_ - at_;
    if (n > 0) std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    return n;
  }
  bool ReadExact(void* buffer, std::size_t count) { return count <= size_ - at_ && ReadSome(buffer, count) == count; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The index rules, for a file and for memory alike: banner, record count, later records replacing
// earlier ones, and all or nothing into the caller's index.
template <typename Input>
EzpStatus LoadRecords(Input& input, const std::string& path, const EzpStoreBytes& store, EzpIndex& index) {
  // The banner is compared as text: the block is cleared first, so a short index compares its bytes
  // up to the first NUL, and a banner without its NUL at offset 101 does not match.
  char header[kEzpHeaderSize] = {};
  std::size_t got = 0;
  while (got < kEzpHeaderSize) {
    std::size_t n = input.ReadSome(header + got, kEzpHeaderSize - got);
    if (n == 0) break;
    got += n;
  }
  if (std::strncmp(header, kEzpBanner, kEzpBannerLength + 1) != 0) return EzpStatus::kBadBanner;

  std::string store_path = path.substr(0, path.size() - 4) + "ezps";
  std::uint64_t size = 0;
  if (!input.Size(&size)) return EzpStatus::kReadFailed;
  std::uint64_t count = size < kEzpHeaderSize ? 0 : (size - kEzpHeaderSize) / kEzpRecordSize;

  // Records go into a copy first, so an index that fails part-way leaves the caller's index as it was.
  EzpIndex loaded = index;
  std::uint8_t record[kEzpRecordSize];
  if (count > 0 && !input.Seek(kEzpHeaderSize)) return EzpStatus::kReadFailed;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!input.ReadExact(record, sizeof record)) return EzpStatus::kReadFailed;
    EzpRecord r = DecodeEzpRecord(record);
    EzpEntry& entry = loaded[r.name];
    entry.name = r.name;
    entry.storePath = store_path;
    entry.offset = static_cast<std::int32_t>(r.offset);
    entry.length = static_cast<std::int32_t>(r.length);
    entry.digest = r.digest;
    entry.scrambled = r.flag == kEzpFlagScrambled;
    entry.store = store;
  }
  index.swap(loaded);
  return EzpStatus::kOk;
}

bool IsIndexPath(const std::string& path) { return path.find(".ezpi") != std::string::npos; }

// Where an entry's content comes from: its store in memory, or else its store file.
class EntryStore {
 public:
  // Checks the entry's position against the store's real size (opening the file when there are no
  // bytes in memory): a record pointing past the end is refused before any memory is reserved.
  EzpStatus Open(const EzpEntry& entry) {
    // Offsets and lengths are signed 32-bit values: negative ones would read before the store or ask
    // for a buffer of more than 2 GiB.
    if (entry.offset < 0 || entry.length < 0) return EzpStatus::kBadPosition;
    std::uint64_t end = static_cast<std::uint64_t>(entry.offset) + static_cast<std::uint64_t>(entry.length);
    if (entry.store) {
      // Bytes the reader already gave back are gone: going back to them is refused, never read.
      if (end > entry.store->size() || !entry.store->Kept(static_cast<std::size_t>(entry.offset))) {
        return EzpStatus::kShortRead;
      }
      return EzpStatus::kOk;
    }
    if (!file_.Open(entry.storePath)) return EzpStatus::kCannotOpen;
    std::uint64_t store_size = 0;
    if (!file_.Size(&store_size) || end > store_size) return EzpStatus::kShortRead;
    if (!file_.Seek(static_cast<std::uint64_t>(entry.offset))) return EzpStatus::kShortRead;
    return EzpStatus::kOk;
  }

  EzpInputFile& file() { return file_; }

  // After Open: reads the content into buffer (entry.length bytes), unscrambles and verifies it.
  EzpStatus ReadVerified(const EzpEntry& entry, std::uint8_t* buffer) {
    std::size_t length = static_cast<std::size_t>(entry.length);
    if (entry.store) {
      // Open has checked the position against the store's size.
      if (!entry.store->WaitFor(static_cast<std::size_t>(entry.offset) + length)) return EzpStatus::kShortRead;
      if (length > 0) std::memcpy(buffer, entry.store->data() + entry.offset, length);
    } else {
      if (!file_.ReadExact(buffer, length)) return EzpStatus::kShortRead;
      file_.Close();
    }
    if (entry.scrambled) UnscrambleEzpBytes(buffer, length);
    Sm3Digest digest;
    if (!ComputeSm3(buffer, length, &digest) || digest != entry.digest) return EzpStatus::kDigestMismatch;
    return EzpStatus::kOk;
  }

 private:
  EzpInputFile file_;
};

// An entry's plain content a piece at a time, from its store in memory (each piece once its bytes are
// decoded) or from its store file, unscrambled into a buffer of its own: the store is never changed.
// Rewind starts again from the first piece.
class EntryPieces {
 public:
  // Small enough that a piece's buffer (and the one it is compared with) comes from the heap's
  // ordinary blocks: a block of 128 KiB or more is fresh memory from the system every time under Wine,
  // half a millisecond of page faults for each of the two buffers of every file.
  static constexpr std::size_t kPiece = 64 * 1024;

  EzpStatus Open(const EzpEntry& entry) {
    EzpStatus status = store_.Open(entry);
    if (status != EzpStatus::kOk) return status;
    entry_ = &entry;
    const std::size_t length = static_cast<std::size_t>(entry.length);
    buffer_.reset(new (std::nothrow) std::uint8_t[(length < kPiece ? length : kPiece) + 1]);
    return buffer_ ? EzpStatus::kOk : EzpStatus::kNoMemory;
  }

  // The next piece into *data and *size; false at the end, or with *status kShortRead when the
  // store does not have it.
  bool Next(const std::uint8_t** data, std::size_t* size, EzpStatus* status) {
    const std::size_t length = static_cast<std::size_t>(entry_->length);
    if (done_ >= length) return false;
    const std::size_t n = length - done_ < kPiece ? length - done_ : kPiece;
    if (entry_->store) {
      const std::size_t at = static_cast<std::size_t>(entry_->offset) + done_;
      if (!entry_->store->WaitFor(at + n)) {
        *status = EzpStatus::kShortRead;
        return false;
      }
      std::memcpy(buffer_.get(), entry_->store->data() + at, n);
    } else if (!store_.file().ReadExact(buffer_.get(), n)) {
      *status = EzpStatus::kShortRead;
      return false;
    }
    if (entry_->scrambled) UnscrambleEzpBytes(buffer_.get(), n);
    done_ += n;
    *data = buffer_.get();
    *size = n;
    return true;
  }

  bool Rewind() {
    done_ = 0;
    return entry_->store || store_.file().Seek(static_cast<std::uint64_t>(entry_->offset));
  }

 private:
  EntryStore store_;
  const EzpEntry* entry_ = nullptr;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t done_ = 0;
};

// Reads the entry once through: its digest checked, and whether target already holds exactly its
// content (*same), compared piece by piece.
EzpStatus CheckEntry(EntryPieces& pieces, const EzpEntry& entry, const std::string* target, bool* same) {
  *same = false;
  EzpInputFile existing;
  std::uint64_t existing_size = 0;
  bool comparing = target && existing.Open(*target) && existing.Size(&existing_size) &&
                   existing_size == static_cast<std::uint64_t>(entry.length);
  std::unique_ptr<std::uint8_t[]> compare;
  if (comparing) {
    compare.reset(new (std::nothrow) std::uint8_t[EntryPieces::kPiece]);
    comparing = compare != nullptr;
  }
  Sm3Hasher hasher;
  const std::uint8_t* piece;
  std::size_t n;
  EzpStatus status = EzpStatus::kOk;
  while (pieces.Next(&piece, &n, &status)) {
    hasher.Update(piece, n);
    if (comparing) comparing = existing.ReadExact(compare.get(), n) && std::memcmp(compare.get(), piece, n) == 0;
  }
  if (status != EzpStatus::kOk) return status;
  Sm3Digest digest;
  if (!hasher.Final(&digest) || digest != entry.digest) return EzpStatus::kDigestMismatch;
  // Every byte matched; a file that grew meanwhile is not identical.
  std::uint8_t extra;
  *same = comparing && existing.ReadSome(&extra, 1) == 0;
  return EzpStatus::kOk;
}

// Writes the checked content to replacer, read once more from the store. A store in memory cannot
// change between the two readings; a store file can, so its content is checked again on the way and
// a change gives kDigestMismatch (the copy is then never put in place).
EzpStatus WriteEntry(EntryPieces& pieces, const EzpEntry& entry, EzpFileReplacer& replacer) {
  if (!pieces.Rewind()) return EzpStatus::kShortRead;
  Sm3Hasher hasher;
  const std::uint8_t* piece;
  std::size_t n;
  EzpStatus status = EzpStatus::kOk;
  while (pieces.Next(&piece, &n, &status)) {
    if (!entry.store) hasher.Update(piece, n);
    if (!replacer.Write(piece, n)) return EzpStatus::kCannotWrite;
  }
  if (status != EzpStatus::kOk) return status;
  Sm3Digest digest;
  if (!entry.store && (!hasher.Final(&digest) || digest != entry.digest)) return EzpStatus::kDigestMismatch;
  return EzpStatus::kOk;
}

}  // namespace

EzpStatus LoadEzpIndex(const std::string& path, EzpIndex& index) {
  if (!IsIndexPath(path)) return EzpStatus::kNotIndexPath;
  EzpInputFile file;
  if (!file.Open(path)) return EzpStatus::kCannotOpen;
  return LoadRecords(file, path, nullptr, index);
}

EzpStatus LoadEzpIndexFromMemory(const std::uint8_t* data, std::size_t size, const std::string& path,
                                 EzpStoreBytes store, EzpIndex& index) {
  if (!IsIndexPath(path)) return EzpStatus::kNotIndexPath;
  MemoryInput input(data, data ? size : 0);
  return LoadRecords(input, path, store, index);
}

EzpStatus ReadEzpEntry(const std::string& name, std::uint8_t* buffer, const EzpIndex& index, std::int32_t capacity) {
  auto it = index.find(name);
  if (it == index.end()) return EzpStatus::kNotFound;
  const EzpEntry& entry = it->second;
  if (entry.length > capacity) return EzpStatus::kTooLarge;
  EntryStore store;
  EzpStatus status = store.Open(entry);
  if (status != EzpStatus::kOk) return status;
  return store.ReadVerified(entry, buffer);
}

EzpStatus LoadEzpEntryContent(const std::string& name, const EzpIndex& index,
                              std::unique_ptr<std::uint8_t[]>* content) {
  auto it = index.find(name);
  if (it == index.end()) return EzpStatus::kNotFound;
  const EzpEntry& entry = it->second;
  EntryStore store;
  EzpStatus status = store.Open(entry);
  if (status != EzpStatus::kOk) return status;
  // One spare byte: a buffer for an entry of length 0 is still a valid pointer.
  content->reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(entry.length) + 1]);
  if (!*content) return EzpStatus::kNoMemory;
  return store.ReadVerified(entry, content->get());
}

EzpStatus StageEzpEntry(const std::string& name, const EzpIndex& index, const std::string& target, std::string* copy) {
  copy->clear();
  auto it = index.find(name);
  if (it == index.end()) return EzpStatus::kNotFound;
  if (it->second.length == 0) return EzpStatus::kEmptyEntry;
  EntryPieces pieces;
  EzpStatus status = pieces.Open(it->second);
  if (status != EzpStatus::kOk) return status;
  bool same;
  status = CheckEntry(pieces, it->second, nullptr, &same);
  if (status != EzpStatus::kOk) return status;
  EzpFileReplacer replacer;
  if (!replacer.Begin(target)) return EzpStatus::kCannotWrite;
  status = WriteEntry(pieces, it->second, replacer);
  if (status != EzpStatus::kOk) return status;
  *copy = replacer.Keep();
  return copy->empty() ? EzpStatus::kCannotWrite : EzpStatus::kOk;
}

EzpStatus ExtractEzpEntry(const std::string& name, const EzpIndex& index, const std::string& target, bool* written) {
  if (written) *written = false;
  auto it = index.find(name);
  if (it == index.end()) return EzpStatus::kNotFound;
  if (it->second.length == 0) return EzpStatus::kEmptyEntry;
  // The content is checked whole before a byte of it is written anywhere, then written in pieces:
  // no buffer of the entry's size is ever needed.
  EntryPieces pieces;
  EzpStatus status = pieces.Open(it->second);
  if (status != EzpStatus::kOk) return status;
  bool same;
  status = CheckEntry(pieces, it->second, &target, &same);
  if (status != EzpStatus::kOk) return status;
  if (same) return EzpStatus::kOk;

  EzpFileReplacer replacer;
  if (!replacer.Begin(target)) return EzpStatus::kCannotWrite;
  status = WriteEntry(pieces, it->second, replacer);
  if (status != EzpStatus::kOk) return status;
  if (!replacer.Commit()) return EzpStatus::kCannotWrite;
  if (written) *written = true;
  return EzpStatus::kOk;
}
