// LZMA-alone streams: the form in which the four package files travel as resources.
// Header: properties byte, 32-bit dictionary size, 64-bit uncompressed size (little-endian), then
// LZMA data, with or without an end marker after the stated size.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "package/ezp_file.h"
#include "package/ezp_status.h"
#include "package/ezp_store.h"

inline constexpr std::size_t kLzmaAloneHeaderSize = 13;
inline constexpr std::uint8_t kEzpLzmaProperties = 0x5D;        // lc 3, lp 0, pb 2
inline constexpr std::uint32_t kEzpLzmaDictionary = 1u << 24;   // 16 MiB
// The largest package file UnpackEzpResource decodes: a stream stating more is refused
// (kLzmaUnsupported) before anything is reserved; far above any package the installer carries.
inline constexpr std::uint64_t kEzpMaxResourceSize = 1ull << 30;  // 1 GiB

// Receives decoded bytes in order; returns false to stop decoding.
using LzmaSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

// Parsed header; false when the stream is shorter than a header.
struct LzmaAloneHeader {
  std::uint8_t properties = 0;
  std::uint32_t dictionary = 0;
  std::uint64_t uncompressed_size = 0;
};
[[nodiscard]] bool ParseLzmaAloneHeader(const std::uint8_t* data, std::size_t size, LzmaAloneHeader* header);

// Decodes one stream whose header states the real size (below 4 GiB). The decoder reserves the
// smaller of the stated dictionary and the stated size, and refuses (kLzmaUnsupported) a stream for
// which that is above 64 MiB, so a damaged header cannot make it reserve gigabytes; the output itself
// is never held whole. kOk only when exactly the stated size was produced. Failures:
// kLzmaCorrupt, kLzmaTruncated, kLzmaUnsupported, kNoMemory, and kStopped when the sink said stop.
[[nodiscard]] EzpStatus DecodeLzmaAlone(const std::uint8_t* data, std::size_t size, const LzmaSink& sink);

// Decodes into memory, straight into *out, which ends up holding exactly the stated size. max_output
// refuses streams whose stated size is larger (kLzmaUnsupported) before anything is reserved, so a
// caller bounds the allocation by what it is prepared to hold. *out is empty on any failure.
[[nodiscard]] EzpStatus DecodeLzmaAloneToVector(const std::uint8_t* data, std::size_t size,
                                                std::vector<std::uint8_t>* out, std::uint64_t max_output);

// Encodes data (below 4 GiB) as one stream with properties 0x5D, a 16 MiB dictionary and the real size.
// By default the stream has no end marker, the layout every LZMA-alone reader takes; with_end_marker
// adds one after the data. Deterministic: the same input gives the same bytes.
[[nodiscard]] bool EncodeLzmaAlone(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>* out,
                                   bool with_end_marker = false);

// Decodes one package resource (at most kEzpMaxResourceSize) into *decoded, then writes the same
// bytes to target for the record. The file is informational only: nothing is ever read back from it.
// It is written beside target and moved into its place, never opened at its path, so a link planted
// there is replaced rather than followed. Results:
//   kOk             *decoded holds the package file and target holds the same bytes;
//   a decoding status (kLzmaCorrupt, kLzmaTruncated, kLzmaUnsupported, kNoMemory; EzpLzmaErrorNumber
//                   gives the installer's number) and nothing was written;
//   kCannotWrite    decoding succeeded and *decoded holds the package file, but target (an empty
//                   target included) could not be written; what stood there is as it was. The
//                   package is sound: only its record file is missing.
// *decoded is empty on any other failure.
[[nodiscard]] EzpStatus UnpackEzpResource(const void* bytes, std::uint32_t size, const std::string& target,
                                          std::vector<std::uint8_t>* decoded);

// A package store decoded from its stream while it is already being read. Start checks the header and
// reserves the stated size (the same limits as DecodeLzmaAloneToVector); Run, on a thread of its own,
// decodes into that room and makes the bytes final in order, so that a reader waits (WaitFor) only
// for the ones it needs. Bytes are final once decoded, before the stream has been checked to its end:
// a reader that needs the whole stream sound asks Result. A store that was never started has no bytes.
class EzpDecodingStore final : public EzpStore {
 public:
  EzpDecodingStore();
  ~EzpDecodingStore() override;
  EzpDecodingStore(const EzpDecodingStore&) = delete;
  EzpDecodingStore& operator=(const EzpDecodingStore&) = delete;

  // kOk when decoding can start; otherwise what DecodeLzmaAloneToVector says of the header, and nothing
  // is reserved.
  [[nodiscard]] EzpStatus Start(const std::uint8_t* data, std::size_t size, std::uint64_t max_output);
  // Decodes the whole stream once: kOk only when exactly the stated size came out, as
  // DecodeLzmaAloneToVector. The same status is then what Result gives.
  EzpStatus Run();
  // A copy of the bytes made on a thread of its own while Run decodes, so that the decoding never
  // waits for it. ExpectCopy, before Run and before anything is released, keeps every byte until the
  // copy has had it. CopyAsDecoded then gives copy the bytes in order as they become final, as many at
  // once as are there, and returns what Run returned; kStopped, with nothing more kept for it, once
  // copy returns false. Copied(SIZE_MAX) gives the copy up without starting it.
  void ExpectCopy();
  EzpStatus CopyAsDecoded(const LzmaSink& copy);
  void Copied(std::size_t end);
  bool WaitFor(std::size_t end) const override;
  // Released bytes go back to the system a megabyte at a time, once an expected copy has had them
  // too: a store read in order holds little more than what is decoded and not yet read.
  void Release(std::size_t end) const override;
  bool Kept(std::size_t begin) const override;
  // Waits until Run has ended and gives its status; kStopped at once for a store never started.
  EzpStatus Result() const;
  // How long readers were kept waiting in WaitFor for bytes still to be decoded, in all.
  std::chrono::steady_clock::duration Waited() const;
  // Between Start and Run: a store that shares the decoder's history is placed where the library does
  // not put it, so that Run must find that out and decode the store again on its own.
  void MisplaceSharedHistoryForTest();
  // After Run: whether the store was the decoder's history to the end.
  bool SharedTheHistory() const { return sharedToTheEnd_; }

 private:
  struct Decoder;
  void Publish(std::size_t ready, bool done, EzpStatus status);
  // Decodes with the store as the decoder's history; false when the library did not put its history
  // there, and *ready bytes are final.
  bool DecodeShared(std::size_t* ready, EzpStatus* status);
  // Decodes with a history buffer of the library's own, passing over the first *ready bytes.
  EzpStatus DecodeOwn(std::size_t* ready);
  void GiveBackLocked() const;

  std::unique_ptr<Decoder> decoder_;  // from Start to the end of Run
  mutable EzpPages bytes_;
  std::size_t lead_ = 0;  // room before the store's first byte
  bool started_ = false;  // set by Start, before any other thread sees the store
  bool sharing_ = false;  // the store is the decoder's history: nothing goes back
  bool sharedToTheEnd_ = false;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::size_t ready_ = 0;
  bool done_ = false;
  EzpStatus status_ = EzpStatus::kStopped;
  mutable std::size_t released_ = 0;  // by the reader
  std::size_t copied_ = SIZE_MAX;     // by the copy; SIZE_MAX when nothing waits for it
  mutable std::size_t givenBack_ = 0;  // the bytes before it are no longer there
  mutable std::chrono::steady_clock::duration waited_{};
};
