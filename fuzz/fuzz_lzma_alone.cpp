// Input: an LZMA-alone stream as a package resource would carry it. Both decoders run over it: in
// pieces, and into memory as the installer unpacks its resources; they must agree.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "package/ezp_lzma.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A stream may state up to 4 GiB; past 16 MiB of output the sink stops it, and the decoder into
  // memory refuses it, to keep runs short and within the fuzzer's memory limit.
  constexpr std::size_t kCap = 16u << 20;
  std::size_t produced = 0;
  EzpStatus in_pieces = DecodeLzmaAlone(data, size, [&produced](const std::uint8_t*, std::size_t n) {
    produced += n;
    return produced <= kCap;
  });
  LzmaAloneHeader header;
  if (in_pieces == EzpStatus::kOk && (!ParseLzmaAloneHeader(data, size, &header) || header.uncompressed_size != produced)) {
    std::abort();  // success must mean exactly the stated size was produced
  }
  std::vector<std::uint8_t> out;
  EzpStatus to_memory = DecodeLzmaAloneToVector(data, size, &out, kCap);
  if (to_memory == EzpStatus::kOk && out.size() != produced) std::abort();
  if (to_memory != EzpStatus::kOk && !out.empty()) std::abort();
  // Where both ran to the end they must say the same; the cap makes them part ways differently.
  if (in_pieces != EzpStatus::kStopped && to_memory != EzpStatus::kLzmaUnsupported && in_pieces != to_memory) {
    std::abort();
  }
  return 0;
}
