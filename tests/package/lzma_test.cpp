// LZMA-alone streams: the header we write, both stream endings, damaged streams and their error
// numbers, and unpacking a package resource into memory and its file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "package/ezp_lzma.h"
#include "test_support.h"

namespace {

using namespace testing_support;

Bytes Encode(const Bytes& data, bool end_marker = false) {
  Bytes out;
  EXPECT_TRUE(EncodeLzmaAlone(data.data(), data.size(), &out, end_marker));
  return out;
}

// Decodes a stream into a store on a thread of its own while this one waits for its bytes, as the
// installer reads a store while it is decoded. The status is Run's; *accepted gets the bytes that
// WaitFor let through. misplace: a store large enough to be the decoder's history is put where the
// library does not place its history.
EzpStatus DecodeWhileRead(const Bytes& stream, Bytes* accepted, bool misplace = false, bool* shared = nullptr) {
  EzpDecodingStore store;
  EzpStatus started = store.Start(stream.data(), stream.size(), 1u << 30);
  if (misplace) store.MisplaceSharedHistoryForTest();
  if (started != EzpStatus::kOk) {
    EXPECT_EQ(store.Result(), EzpStatus::kStopped) << "a store never started has no result to wait for";
    EXPECT_FALSE(store.WaitFor(1));
    return started;
  }
  std::thread decoder([&store] { (void)store.Run(); });
  // Half first, then the whole: a waiter is let through when its bytes are there, and never hangs
  // on a stream that fails before them.
  std::size_t ready = 0;
  for (std::size_t end : {store.size() / 2, store.size()}) {
    if (store.WaitFor(end)) ready = end;
  }
  EzpStatus status = store.Result();
  decoder.join();
  accepted->assign(store.data(), store.data() + ready);
  if (shared) *shared = store.SharedTheHistory();
  return status;
}

// Decodes through all three decoders, the one into memory, the one in pieces and the store read while
// it is decoded, which must agree.
EzpStatus Decode(const Bytes& stream, Bytes* out) {
  EzpStatus to_vector = DecodeLzmaAloneToVector(stream.data(), stream.size(), out, 1u << 30);
  Bytes pieces;
  EzpStatus in_pieces = DecodeLzmaAlone(stream.data(), stream.size(), [&pieces](const std::uint8_t* p, std::size_t n) {
    pieces.insert(pieces.end(), p, p + n);
    return true;
  });
  Bytes accepted;
  EzpStatus streamed = DecodeWhileRead(stream, &accepted);
  EXPECT_EQ(to_vector, in_pieces);
  EXPECT_EQ(to_vector, streamed);
  if (to_vector == EzpStatus::kOk) {
    EXPECT_EQ(*out, pieces);
    EXPECT_EQ(accepted, pieces) << "a sound store lets every byte through";
  } else {
    EXPECT_TRUE(out->empty()) << "nothing kept after a failure";
    // What a failing stream had decoded before it failed is what the pieces decoder gave.
    EXPECT_TRUE(std::equal(accepted.begin(), accepted.end(), pieces.begin(),
                           pieces.begin() + static_cast<long>(std::min(pieces.size(), accepted.size()))));
    EXPECT_LE(accepted.size(), pieces.size());
  }
  return to_vector;
}

TEST(LzmaAlone, HeaderStatesPropertiesDictionaryAndRealSize) {
  Bytes s = Encode(MakeContent(70000, 1));
  ASSERT_GE(s.size(), kLzmaAloneHeaderSize);
  const std::uint8_t expected[13] = {0x5D, 0x00, 0x00, 0x00, 0x01, 0x70, 0x11, 0x01, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(s.data(), expected, 13));
}

TEST(LzmaAlone, RoundTripsWithAndWithoutEndMarker) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{300000}}) {
    Bytes data = MakeContent(size, static_cast<std::uint32_t>(size));
    Bytes plain = Encode(data, false), marked = Encode(data, true);
    EXPECT_GT(marked.size(), plain.size()) << "the end marker takes bytes";
    for (const Bytes* s : {&plain, &marked}) {
      Bytes out;
      EXPECT_EQ(Decode(*s, &out), EzpStatus::kOk) << size;
      EXPECT_EQ(out, data) << size;
    }
  }
}

// From 1 MiB on, a store is the decoder's own history. Both layouts of that history (the library's
// and one it does not have, which must be found out and decoded again) give the same bytes, sound or
// damaged, and never a byte the stream does not hold.
TEST(LzmaAlone, StoreSharingTheDecodersHistoryGivesTheSameBytes) {
  Bytes data((5u << 20) / 2 + 7);  // more than the least shared size, and not a multiple of 16
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 % 253 + i / 300000);
  const Bytes good = Encode(data);
  Bytes early_marker = Encode(data, true);
  early_marker[6] -= 1;  // 64 KiB stated too few: more data than stated
  Bytes damaged = good;
  damaged[good.size() * 2 / 3] ^= 0x40;
  const struct {
    const char* what;
    const Bytes& stream;
  } cases[] = {{"sound", good}, {"more data than stated", early_marker}, {"damaged two thirds in", damaged}};
  for (const auto& c : cases) {
    Bytes pieces;
    const EzpStatus expected =
        DecodeLzmaAlone(c.stream.data(), c.stream.size(), [&pieces](const std::uint8_t* p, std::size_t n) {
          pieces.insert(pieces.end(), p, p + n);
          return true;
        });
    for (bool misplace : {false, true}) {
      Bytes accepted;
      bool shared = false;
      EXPECT_EQ(DecodeWhileRead(c.stream, &accepted, misplace, &shared), expected)
          << c.what << (misplace ? ", misplaced" : "");
      ASSERT_LE(accepted.size(), pieces.size()) << c.what;
      EXPECT_TRUE(std::equal(accepted.begin(), accepted.end(), pieces.begin())) << c.what;
      if (expected == EzpStatus::kOk) {
        EXPECT_EQ(accepted, data) << c.what;
        // The library this is built with puts its history where the store expects it.
        EXPECT_EQ(shared, !misplace) << c.what;
      }
    }
  }
}

TEST(LzmaAlone, EncodingIsDeterministic) {
  Bytes data = MakeContent(50000, 8);
  EXPECT_EQ(Encode(data), Encode(data));
}

TEST(LzmaAlone, DamagedStreamsGiveTheirErrorNumbers) {
  Bytes data = MakeContent(200000, 2);
  Bytes good = Encode(data);
  Bytes marked = Encode(data, true);
  auto with = [&](auto change) {
    Bytes s = good;
    change(s);
    return s;
  };
  Bytes marked_early = marked;
  marked_early[6] += 1;  // the end marker comes 256 bytes before the stated size
  struct Case {
    const char* what;
    Bytes stream;
    EzpStatus expected;
  } cases[] = {
      {"empty", {}, EzpStatus::kLzmaTruncated},
      {"header only", Bytes(good.begin(), good.begin() + 13), EzpStatus::kLzmaTruncated},
      {"shorter than a header", Bytes(good.begin(), good.begin() + 7), EzpStatus::kLzmaTruncated},
      {"data cut in half", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
       EzpStatus::kLzmaTruncated},
      {"end marker before the stated size", marked_early, EzpStatus::kLzmaCorrupt},
      {"properties byte out of range", with([](Bytes& s) { s[0] = 225; }), EzpStatus::kLzmaUnsupported},
      {"lc + lp above 4", with([](Bytes& s) { s[0] = 3 + 9 * 2; }), EzpStatus::kLzmaUnsupported},
      {"size unknown (all ones)", with([](Bytes& s) { std::memset(&s[5], 0xFF, 8); }), EzpStatus::kLzmaUnsupported},
      {"dictionary and size both above 64 MiB", with([](Bytes& s) { s[4] = 0x10; s[8] = 0x10; }), EzpStatus::kLzmaUnsupported},
      {"size of 4 GiB", with([](Bytes& s) { std::memset(&s[5], 0, 8); s[9] = 1; }), EzpStatus::kLzmaUnsupported},
      {"first data byte not 0", with([](Bytes& s) { s[13] = 0x80; }), EzpStatus::kLzmaCorrupt},
  };
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_EQ(Decode(c.stream, &out), c.expected) << c.what;
  }
  // The numbers the installer prints in "LzmaUncompress:%d".
  EXPECT_EQ(EzpLzmaErrorNumber(EzpStatus::kLzmaCorrupt), 1);
  EXPECT_EQ(EzpLzmaErrorNumber(EzpStatus::kNoMemory), 2);
  EXPECT_EQ(EzpLzmaErrorNumber(EzpStatus::kLzmaUnsupported), 4);
  EXPECT_EQ(EzpLzmaErrorNumber(EzpStatus::kLzmaTruncated), 6);
}

TEST(LzmaAlone, CorruptedDataIsNeverReportedAsSuccess) {
  Bytes data = MakeContent(100000, 5);
  Bytes good = Encode(data);
  for (std::size_t at = 14; at < good.size(); at += good.size() / 37) {
    Bytes s = good;
    s[at] ^= 0x55;
    Bytes out;
    EzpStatus r = Decode(s, &out);
    if (r == EzpStatus::kOk) {
      EXPECT_EQ(out, data) << "changed byte " << at;
    } else {
      EXPECT_TRUE(r == EzpStatus::kLzmaCorrupt || r == EzpStatus::kLzmaTruncated) << at;
    }
  }
}

TEST(LzmaAlone, HugeDictionaryInHeaderIsBoundedByTheOutput) {
  Bytes data = MakeContent(1000, 3);
  Bytes s = Encode(data);
  std::memset(&s[1], 0xFF, 4);  // 4 GiB dictionary stated
  Bytes out;
  EXPECT_EQ(Decode(s, &out), EzpStatus::kOk);
  EXPECT_EQ(out, data);
}

TEST(LzmaAlone, CallerLimitRefusesLargerStatedSizes) {
  Bytes s = Encode(MakeContent(5000, 3));
  Bytes out = BytesOf("left over");
  EXPECT_EQ(DecodeLzmaAloneToVector(s.data(), s.size(), &out, 4999), EzpStatus::kLzmaUnsupported);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(DecodeLzmaAloneToVector(s.data(), s.size(), &out, 5000), EzpStatus::kOk);
}

TEST(LzmaAlone, StoppedSinkIsNotADecodingError) {
  Bytes s = Encode(MakeContent(5000, 3));
  EzpStatus status = DecodeLzmaAlone(s.data(), s.size(), [](const std::uint8_t*, std::size_t) { return false; });
  EXPECT_EQ(status, EzpStatus::kStopped);
  EXPECT_EQ(EzpLzmaErrorNumber(status), -1);
}

EzpStatus Unpack(const Bytes& stream, const fs::path& target, Bytes* decoded) {
  return UnpackEzpResource(stream.data(), static_cast<std::uint32_t>(stream.size()), N(target), decoded);
}

TEST(UnpackEzpResource, DecodesIntoMemoryAndWritesTheSameBytes) {
  TempDir dir;
  Bytes data(3 << 20);  // more than one output piece; regular, so that it encodes quickly
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 251 + i / 100000);
  for (bool end_marker : {false, true}) {
    fs::path target = dir / "setupdir.ezps";
    WriteBytes(target, BytesOf("previous run"));
    Bytes decoded;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Unpack(Encode(data, end_marker), target, &decoded), EzpStatus::kOk);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "the library never prints";
    EXPECT_EQ(decoded, data);
    EXPECT_EQ(ReadBytes(target), data);
    EXPECT_EQ(ListFiles(dir.path()), std::vector<std::string>{"setupdir.ezps"});
  }
}

TEST(UnpackEzpResource, FailedDecodingWritesNothing) {
  TempDir dir;
  Bytes good = Encode(MakeContent(100000, 7));
  Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  Bytes too_large = good;
  too_large[5 + 3] = 0x40;  // states 1 GiB and a little more
  struct Case {
    const char* what;
    Bytes stream;
    EzpStatus expected;
  } cases[] = {
      {"data cut in half", cut, EzpStatus::kLzmaTruncated},
      {"stated size above the cap", too_large, EzpStatus::kLzmaUnsupported},
  };
  for (const Case& c : cases) {
    fs::path target = dir / "windir.ezps";
    WriteBytes(target, BytesOf("previous run"));
    Bytes decoded = BytesOf("stale");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Unpack(c.stream, target, &decoded), c.expected) << c.what;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.what;
    EXPECT_TRUE(decoded.empty()) << c.what;
    EXPECT_EQ(ReadBytes(target), BytesOf("previous run")) << c.what;
    EXPECT_EQ(ListFiles(dir.path()), std::vector<std::string>{"windir.ezps"}) << c.what;
  }
}

TEST(UnpackEzpResource, UnwritableTargetChangesNothingAndStillGivesThePackage) {
  TempDir dir;
  Bytes s = Encode(BytesOf("index bytes"));
  WriteBytes(dir / "file", BytesOf("a file"));
  fs::create_directory(dir / "folder");
  struct Case {
    const char* what;
    fs::path target;
  } cases[] = {
      {"missing folder", dir / "missing" / "setupdir.ezpi"},
      {"a file where the folder should be", dir / "file" / "setupdir.ezpi"},
      {"a folder where the file should be", dir / "folder"},
  };
  for (const Case& c : cases) {
    auto before = ListFiles(dir.path());
    Bytes decoded;
    EXPECT_EQ(Unpack(s, c.target, &decoded), EzpStatus::kCannotWrite) << c.what;
    EXPECT_EQ(decoded, BytesOf("index bytes")) << c.what << ": the package is decoded all the same";
    EXPECT_EQ(ListFiles(dir.path()), before) << c.what;
    EXPECT_EQ(ReadBytes(dir / "file"), BytesOf("a file")) << c.what;
    EXPECT_TRUE(fs::is_directory(dir / "folder")) << c.what;
  }
}

#ifndef _WIN32
TEST(UnpackEzpResource, LinkAtTheTargetIsReplacedNotFollowed) {
  // Another program of the user plants a link where the installer writes its package file; the
  // file it points to must keep its bytes.
  TempDir dir;
  fs::create_directory(dir / "system");
  fs::path victim = dir / "system" / "important.dll";
  WriteBytes(victim, BytesOf("precious"));
  fs::path target = dir / "setupdir.ezpi";
  fs::create_symlink(victim, target);
  Bytes data = MakeContent(2000, 4), decoded;
  EXPECT_EQ(Unpack(Encode(data), target, &decoded), EzpStatus::kOk);
  EXPECT_EQ(ReadBytes(victim), BytesOf("precious"));
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(ReadBytes(target), data);
}
#endif

}  // namespace
