#include "package/ezp_lzma.h"

#include <lzma.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "package/ezp_file.h"

namespace {

constexpr std::size_t kOutChunk = 1u << 20;
constexpr std::uint64_t kMaxStatedSize = 0xFFFFFFFFull;  // sizes of 4 GiB and more are not ours
// The largest dictionary the decoder reserves: what xz's strongest preset uses, four times what our
// packages use. A header asking for more (after the clamp below) is refused instead of trusted.
constexpr std::uint64_t kMaxDecoderDictionary = 64u << 20;

std::uint64_t GetLe(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void PutLe(std::uint8_t* p, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Owns an lzma_stream for one coding run.
struct LzmaStream {
  lzma_stream s = LZMA_STREAM_INIT;
  ~LzmaStream() { lzma_end(&s); }
};

EzpStatus FromLzmaRet(lzma_ret ret) {
  switch (ret) {
    case LZMA_MEM_ERROR:
    case LZMA_MEMLIMIT_ERROR:
      return EzpStatus::kNoMemory;
    case LZMA_OPTIONS_ERROR:
    case LZMA_FORMAT_ERROR:
      return EzpStatus::kLzmaUnsupported;
    case LZMA_BUF_ERROR:
      return EzpStatus::kLzmaTruncated;
    default:
      return EzpStatus::kLzmaCorrupt;
  }
}

// Splits the properties byte as liblzma's LZMA1 decoder takes it (lc + lp at most 4).
bool SplitProperties(std::uint8_t props, lzma_options_lzma* opt) {
  if (props >= 9 * 5 * 5) return false;
  opt->lc = props % 9;
  props = static_cast<std::uint8_t>(props / 9);
  opt->lp = props % 5;
  opt->pb = props / 5u;
  return opt->lc + opt->lp <= LZMA_LCLP_MAX;
}

}  // namespace

bool ParseLzmaAloneHeader(const std::uint8_t* data, std::size_t size, LzmaAloneHeader* header) {
  if (size < kLzmaAloneHeaderSize) return false;
  header->properties = data[0];
  header->dictionary = static_cast<std::uint32_t>(GetLe(data + 1, 4));
  header->uncompressed_size = GetLe(data + 5, 8);
  return true;
}

namespace {

// Checks the header and gives the decoder's options for it; nothing is reserved yet.
EzpStatus CheckHeader(const std::uint8_t* data, std::size_t size, LzmaAloneHeader* header, lzma_options_lzma* opt) {
  if (!ParseLzmaAloneHeader(data, size, header)) return EzpStatus::kLzmaTruncated;
  // The stated size must be real: "unknown" (all ones) and anything from 4 GiB up are refused.
  if (header->uncompressed_size > kMaxStatedSize) return EzpStatus::kLzmaUnsupported;

  std::memset(opt, 0, sizeof *opt);
  if (!SplitProperties(header->properties, opt)) return EzpStatus::kLzmaUnsupported;
  // No match can reach further back than the output so far, so a dictionary larger than the whole
  // output is never needed; the clamp keeps a damaged header from reserving gigabytes.
  std::uint64_t dict = header->dictionary;
  if (dict > header->uncompressed_size) dict = header->uncompressed_size;
  if (dict < LZMA_DICT_SIZE_MIN) dict = LZMA_DICT_SIZE_MIN;
  if (dict > kMaxDecoderDictionary) return EzpStatus::kLzmaUnsupported;
  opt->dict_size = static_cast<std::uint32_t>(dict);
  opt->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(*opt, header->uncompressed_size);
  return EzpStatus::kOk;
}

// Sets the decoder up for the stream's data: this reserves its dictionary.
EzpStatus InitDecoder(const std::uint8_t* data, std::size_t size, lzma_options_lzma* opt, LzmaStream* stream) {
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_ret ret = lzma_raw_decoder(&stream->s, filters);
  if (ret != LZMA_OK) return FromLzmaRet(ret);
  stream->s.next_in = data + kLzmaAloneHeaderSize;
  stream->s.avail_in = size - kLzmaAloneHeaderSize;
  return EzpStatus::kOk;
}

EzpStatus StartDecoder(const std::uint8_t* data, std::size_t size, LzmaAloneHeader* header, LzmaStream* stream) {
  lzma_options_lzma opt;
  EzpStatus status = CheckHeader(data, size, header, &opt);
  return status == EzpStatus::kOk ? InitDecoder(data, size, &opt, stream) : status;
}

// Decodes a stream that InitDecoder set up until its stated size is there. room(have, &next, &n) gives
// the place for the next bytes (have < stated, n at most stated - have); decoded(total) is told after
// each step that produced bytes, and stops the decoding (kStopped) by returning false. Once the
// stated size is there, a spare byte lets the decoder read an end marker (or find more data than
// stated, which it refuses). kOk only when exactly the stated size came out.
template <typename Room, typename Decoded>
EzpStatus DecodeStated(lzma_stream& s, std::uint64_t stated, Room room, Decoded decoded) {
  std::uint8_t spare;
  std::uint64_t have = 0;
  for (;;) {
    if (s.avail_out == 0) {
      if (have < stated) {
        room(static_cast<std::size_t>(have), &s.next_out, &s.avail_out);
      } else {
        s.next_out = &spare;
        s.avail_out = 1;
      }
    }
    lzma_ret ret = lzma_code(&s, LZMA_FINISH);
    if (s.total_out > stated) return EzpStatus::kLzmaCorrupt;
    if (s.total_out != have) {
      have = s.total_out;
      if (!decoded(static_cast<std::size_t>(have))) return EzpStatus::kStopped;
    }
    if (ret == LZMA_STREAM_END) return s.total_out == stated ? EzpStatus::kOk : EzpStatus::kLzmaCorrupt;
    if (ret != LZMA_OK) return FromLzmaRet(ret);
    // All input used, output space left, and still not at the end: the data ran out.
    if (s.avail_in == 0 && s.avail_out > 0) return EzpStatus::kLzmaTruncated;
  }
}

}  // namespace

EzpStatus DecodeLzmaAlone(const std::uint8_t* data, std::size_t size, const LzmaSink& sink) {
  LzmaAloneHeader header;
  LzmaStream stream;
  EzpStatus status = StartDecoder(data, size, &header, &stream);
  if (status != EzpStatus::kOk) return status;
  std::unique_ptr<std::uint8_t[]> out(new (std::nothrow) std::uint8_t[kOutChunk]);
  if (!out) return EzpStatus::kNoMemory;
  for (;;) {
    stream.s.next_out = out.get();
    stream.s.avail_out = kOutChunk;
    lzma_ret ret = lzma_code(&stream.s, LZMA_FINISH);
    std::size_t produced = kOutChunk - stream.s.avail_out;
    if (produced > 0 && !sink(out.get(), produced)) return EzpStatus::kStopped;
    if (ret == LZMA_STREAM_END) {
      return stream.s.total_out == header.uncompressed_size ? EzpStatus::kOk : EzpStatus::kLzmaCorrupt;
    }
    if (ret != LZMA_OK) return FromLzmaRet(ret);
    // All input used, output space left, and still not at the end: the data ran out.
    if (stream.s.avail_in == 0 && stream.s.avail_out > 0) return EzpStatus::kLzmaTruncated;
  }
}

namespace {

EzpStatus DecodeInto(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>* out,
                     std::uint64_t max_output) {
  LzmaAloneHeader header;
  if (!ParseLzmaAloneHeader(data, size, &header)) return EzpStatus::kLzmaTruncated;
  if (header.uncompressed_size > max_output || header.uncompressed_size > kMaxStatedSize) {
    return EzpStatus::kLzmaUnsupported;
  }
  if (header.uncompressed_size > out->max_size()) return EzpStatus::kNoMemory;
  LzmaStream stream;
  EzpStatus status = StartDecoder(data, size, &header, &stream);
  if (status != EzpStatus::kOk) return status;
  const std::size_t stated = static_cast<std::size_t>(header.uncompressed_size);
  try {
    out->reserve(stated);
  } catch (const std::bad_alloc&) {
    return EzpStatus::kNoMemory;
  }
  // The output goes straight to its place, which grows a piece at a time within the reserved room,
  // so a stream that fails early has touched little memory.
  return DecodeStated(
      stream.s, header.uncompressed_size,
      [&](std::size_t have, std::uint8_t** next, std::size_t* n) {
        const std::size_t grow = stated - have < kOutChunk ? stated - have : kOutChunk;
        out->resize(have + grow);
        *next = out->data() + have;
        *n = grow;
      },
      [](std::size_t) { return true; });
}

// A store of at least this size is decoded with the decoder's own history buffer as the store (see
// EzpDecodingStore::Run); a smaller one is copied out of a buffer of the decoder's own.
constexpr std::size_t kShareFrom = 1u << 20;
// Room before a shared store for the bytes the library keeps ahead of its history, and after it for
// its rounding and the bytes it may copy past what it was asked for.
constexpr std::size_t kSharedLead = 4096;
constexpr std::size_t kSharedTail = 4096;

std::size_t RoundUp16(std::size_t n) { return (n + 15) & ~static_cast<std::size_t>(15); }

// The history buffer for a store of size bytes: larger than the store, so that it never wraps.
std::size_t SharedDictionarySize(std::size_t size) { return RoundUp16(size + 16); }

}  // namespace

// The room a shared store hands to the library as its history buffer: the first request at least as
// large as the dictionary it was given (nothing else it asks for is that large), placed so that the
// history starts at the store's first byte. liblzma since 5.6 keeps 2 × 288 bytes ahead of the
// history and asks for them and 32 more beside the rounded size; earlier ones start at the buffer's
// first byte and ask for the rounded size only. Any other layout shows at the first step, when the
// bytes the library gives out are compared with the store's, and the store is then decoded again with
// a history buffer of the library's own.
struct SharedDictionary {
  std::uint8_t* store = nullptr;
  std::size_t roomAfter = 0;       // from the store's first byte on
  std::size_t dictionary = 0;      // what the decoder was given
  std::size_t misplaceForTest = 0;
  void* handed = nullptr;

  static void* LZMA_API_CALL Alloc(void* opaque, std::size_t count, std::size_t size) {
    auto* shared = static_cast<SharedDictionary*>(opaque);
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    const std::size_t n = count * size;
    if (!shared->handed && n >= shared->dictionary && n <= shared->dictionary + kSharedTail) {
      const std::size_t ahead = n >= RoundUp16(shared->dictionary) + 2 * 288 ? 2 * 288 : 0;
      const std::size_t lead = ahead + shared->misplaceForTest;
      if (lead <= kSharedLead && n - ahead <= shared->roomAfter) {
        shared->handed = shared->store - lead;
        return shared->handed;
      }
    }
    return std::malloc(n);
  }
  static void LZMA_API_CALL Free(void* opaque, void* block) {
    if (block != static_cast<SharedDictionary*>(opaque)->handed) std::free(block);
  }
};

struct EzpDecodingStore::Decoder {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  LzmaAloneHeader header;
  lzma_options_lzma options;
  SharedDictionary shared;
  lzma_allocator allocator = {SharedDictionary::Alloc, SharedDictionary::Free, nullptr};
  LzmaStream stream;  // after what its allocator uses, so that it ends first
};

EzpDecodingStore::EzpDecodingStore() = default;
EzpDecodingStore::~EzpDecodingStore() = default;

EzpStatus EzpDecodingStore::Start(const std::uint8_t* data, std::size_t size, std::uint64_t max_output) {
  if (started_) return EzpStatus::kStopped;
  auto decoder = std::make_unique<Decoder>();
  EzpStatus status = CheckHeader(data, size, &decoder->header, &decoder->options);
  if (status != EzpStatus::kOk) return status;
  const std::uint64_t stated = decoder->header.uncompressed_size;
  if (stated > max_output) return EzpStatus::kLzmaUnsupported;
  if (stated > static_cast<std::uint64_t>(PTRDIFF_MAX) - kSharedLead - kSharedTail - 32) return EzpStatus::kNoMemory;
  decoder->data = data;
  decoder->size = size;
  const std::size_t bytes = static_cast<std::size_t>(stated);
  sharing_ = bytes >= kShareFrom;
  const std::size_t lead = sharing_ ? kSharedLead : 0;
  const std::size_t history = SharedDictionarySize(bytes);
  const std::size_t room = sharing_ ? lead + history + kSharedTail : bytes;
  // The whole room at once, so that the bytes never move while they are read; the system gives
  // pages only as the decoder reaches them.
  if (!bytes_.Reserve(room)) return EzpStatus::kNoMemory;
  lead_ = lead;
  Set(bytes_.data() + lead, bytes);
  if (sharing_) {
    decoder->shared.store = bytes_.data() + lead;
    decoder->shared.roomAfter = room - lead;
    decoder->shared.dictionary = history;
  }
  decoder_ = std::move(decoder);
  started_ = true;
  return EzpStatus::kOk;
}

void EzpDecodingStore::MisplaceSharedHistoryForTest() {
  if (decoder_) decoder_->shared.misplaceForTest = 16;
}

void EzpDecodingStore::Publish(std::size_t ready, bool done, EzpStatus status) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    ready_ = ready;
    if (done) {
      done_ = true;
      status_ = status;
    }
    GiveBackLocked();
  }
  changed_.notify_all();
}

// Readers are woken a piece at a time: often enough that one waits little for its entry, seldom
// enough that waking costs nothing beside the decoding.
constexpr std::size_t kDecodePiece = 256 * 1024;

bool EzpDecodingStore::DecodeShared(std::size_t* ready, EzpStatus* status) {
  Decoder& d = *decoder_;
  std::unique_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[kDecodePiece]);
  if (!copy) return false;
  lzma_options_lzma options = d.options;
  options.dict_size = static_cast<std::uint32_t>(d.shared.dictionary);
  d.allocator.opaque = &d.shared;
  d.stream.s.allocator = &d.allocator;
  EzpStatus init = InitDecoder(d.data, d.size, &options, &d.stream);
  if (init != EzpStatus::kOk) {
    *status = init;
    return true;
  }
  if (!d.shared.handed) return false;  // the library did not ask for its history as expected
  // The library copies each step out of its history into the piece given to it; a piece's bytes
  // are final once the same bytes are found in the store, where the history is.
  std::size_t pieceStart = 0;
  bool misplaced = false;
  *status = DecodeStated(
      d.stream.s, d.header.uncompressed_size,
      [&](std::size_t have, std::uint8_t** next, std::size_t* n) {
        pieceStart = have;
        *next = copy.get();
        *n = size() - have < kDecodePiece ? size() - have : kDecodePiece;
      },
      [&](std::size_t have) {
        if (std::memcmp(data() + *ready, copy.get() + (*ready - pieceStart), have - *ready) != 0) {
          misplaced = true;
          return false;
        }
        *ready = have;
        Publish(*ready, false, EzpStatus::kOk);
        return true;
      });
  return !misplaced;
}

EzpStatus EzpDecodingStore::DecodeOwn(std::size_t* ready) {
  Decoder& d = *decoder_;
  EzpStatus init = InitDecoder(d.data, d.size, &d.options, &d.stream);
  if (init != EzpStatus::kOk) return init;
  // Bytes already final (from a shared decoding given up) are decoded again into a piece of their own
  // and passed over.
  const std::size_t final = *ready;
  std::unique_ptr<std::uint8_t[]> skip;
  if (final > 0) {
    skip.reset(new (std::nothrow) std::uint8_t[kDecodePiece]);
    if (!skip) return EzpStatus::kNoMemory;
  }
  return DecodeStated(
      d.stream.s, d.header.uncompressed_size,
      [&](std::size_t have, std::uint8_t** next, std::size_t* n) {
        const std::size_t end = have < final ? final : size();
        *next = have < final ? skip.get() : bytes_.data() + lead_ + have;
        *n = end - have < kDecodePiece ? end - have : kDecodePiece;
      },
      [&](std::size_t have) {
        if (have > *ready) {
          *ready = have;
          Publish(*ready, false, EzpStatus::kOk);
        }
        return true;
      });
}

EzpStatus EzpDecodingStore::Run() {
  if (!started_ || !decoder_) {
    Publish(0, true, EzpStatus::kStopped);
    return EzpStatus::kStopped;
  }
  // A large store is the decoder's history itself: the library decodes into a history buffer and
  // copies each step out of it, and a history buffer that holds the whole store never wraps, so the
  // store's pages are touched once, not twice (under Wine each new page is a costly fault), and the
  // copies land in one small piece that stays in the cache. Nothing of the store goes back to the
  // system while it decodes: any earlier byte may still be read as history.
  std::size_t ready = 0;
  EzpStatus status = EzpStatus::kOk;
  bool decoded = false;
  if (sharing_) {
    decoded = DecodeShared(&ready, &status);
    sharedToTheEnd_ = decoded;
    // The library's state goes at once; the store's room, its history, stays with the store.
    lzma_end(&decoder_->stream.s);
    decoder_->stream.s = LZMA_STREAM_INIT;
    std::lock_guard<std::mutex> guard(lock_);
    sharing_ = false;
  }
  if (!decoded) status = DecodeOwn(&ready);
  decoder_.reset();  // the dictionary goes as soon as it is no longer needed
  Publish(ready, true, status);
  return status;
}

void EzpDecodingStore::ExpectCopy() { Copied(0); }

EzpStatus EzpDecodingStore::CopyAsDecoded(const LzmaSink& copy) {
  if (!started_) return EzpStatus::kStopped;
  std::size_t had = 0;
  for (;;) {
    std::size_t ready;
    {
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait(guard, [&] { return ready_ > had || done_; });
      ready = ready_;
    }
    if (ready == had) break;  // decoding has ended and the copy has everything it made
    // Final bytes never change, and the ones from had on are kept until Copied says otherwise.
    if (!copy(data() + had, ready - had)) {
      Copied(SIZE_MAX);
      return EzpStatus::kStopped;
    }
    had = ready;
    Copied(had);
  }
  return Result();
}

void EzpDecodingStore::Copied(std::size_t end) {
  std::lock_guard<std::mutex> guard(lock_);
  copied_ = end;
  GiveBackLocked();
}

void EzpDecodingStore::Release(std::size_t end) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (end > released_) released_ = end;
  GiveBackLocked();
}

void EzpDecodingStore::GiveBackLocked() const {
  constexpr std::size_t kStep = 1u << 20;
  // Never bytes the decoder has yet to write, nor ones copy has yet to have.
  std::size_t until = released_ < copied_ ? released_ : copied_;
  if (until > ready_) until = ready_;
  if (until < size()) until -= until % kStep;  // the last piece goes with the end
  if (until > size()) until = size();
  if (until <= givenBack_ || sharing_) return;
  bytes_.GiveBack(lead_ + givenBack_, lead_ + until);
  givenBack_ = until;
}

bool EzpDecodingStore::Kept(std::size_t begin) const {
  std::lock_guard<std::mutex> guard(lock_);
  return begin >= givenBack_;
}

bool EzpDecodingStore::WaitFor(std::size_t end) const {
  if (end > size()) return false;
  std::unique_lock<std::mutex> guard(lock_);
  if (ready_ < end && !done_) {
    const auto start = std::chrono::steady_clock::now();
    changed_.wait(guard, [&] { return ready_ >= end || done_; });
    waited_ += std::chrono::steady_clock::now() - start;
  }
  return ready_ >= end;
}

std::chrono::steady_clock::duration EzpDecodingStore::Waited() const {
  std::lock_guard<std::mutex> guard(lock_);
  return waited_;
}

EzpStatus EzpDecodingStore::Result() const {
  if (!started_) return EzpStatus::kStopped;
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [&] { return done_; });
  return status_;
}

EzpStatus DecodeLzmaAloneToVector(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>* out,
                                  std::uint64_t max_output) {
  std::vector<std::uint8_t>().swap(*out);
  EzpStatus status = DecodeInto(data, size, out, max_output);
  if (status != EzpStatus::kOk) std::vector<std::uint8_t>().swap(*out);
  return status;
}

bool EncodeLzmaAlone(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>* out,
                     bool with_end_marker) {
  out->clear();
  if (static_cast<std::uint64_t>(size) > kMaxStatedSize) return false;
  lzma_options_lzma opt;
  if (lzma_lzma_preset(&opt, 6)) return false;
  opt.dict_size = kEzpLzmaDictionary;
  opt.lc = 3;
  opt.lp = 0;
  opt.pb = 2;

  // Generous bound: LZMA grows incompressible data by well under 2 %.
  std::size_t bound = size + size / 16 + 4096;
  out->resize(kLzmaAloneHeaderSize + bound);
  std::uint8_t* header = out->data();
  header[0] = kEzpLzmaProperties;
  PutLe(header + 1, kEzpLzmaDictionary, 4);
  PutLe(header + 5, size, 8);

  LzmaStream stream;
  stream.s.next_in = data;
  stream.s.avail_in = size;
  stream.s.next_out = out->data() + kLzmaAloneHeaderSize;
  stream.s.avail_out = bound;
  if (with_end_marker) {
    // The raw LZMA1 encoder always ends its data with an end marker.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_encoder(&stream.s, filters) != LZMA_OK) return false;
    lzma_ret ret;
    do {
      ret = lzma_code(&stream.s, LZMA_FINISH);
    } while (ret == LZMA_OK && stream.s.avail_out > 0);
    if (ret != LZMA_STREAM_END) return false;
  } else {
    // MicroLZMA is raw LZMA1 without an end marker whose first byte, always 0 in LZMA1, carries the
    // inverted properties; putting the 0 back gives the plain LZMA1 data.
    if (lzma_microlzma_encoder(&stream.s, &opt) != LZMA_OK) return false;
    if (lzma_code(&stream.s, LZMA_FINISH) != LZMA_STREAM_END || stream.s.total_in != size) return false;
    out->at(kLzmaAloneHeaderSize) = 0;
  }
  out->resize(kLzmaAloneHeaderSize + static_cast<std::size_t>(stream.s.total_out));
  return true;
}

EzpStatus UnpackEzpResource(const void* bytes, std::uint32_t size, const std::string& target,
                            std::vector<std::uint8_t>* decoded) {
  EzpStatus status =
      DecodeLzmaAloneToVector(static_cast<const std::uint8_t*>(bytes), size, decoded, kEzpMaxResourceSize);
  if (status != EzpStatus::kOk) return status;
  EzpFileReplacer file;
  if (target.empty() || !file.Begin(target) || !file.Write(decoded->data(), decoded->size()) || !file.Commit()) {
    return EzpStatus::kCannotWrite;
  }
  return EzpStatus::kOk;
}
