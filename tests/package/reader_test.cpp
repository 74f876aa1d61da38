// Reading and extracting entries, with stores in files and in memory: verification, identical
// targets, and targets that are never left half-written or overwritten with bad bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "package/ezp_lzma.h"
#include "package/ezp_reader.h"
#include "test_support.h"

namespace {

using namespace testing_support;

enum class Store { kFile, kMemory };

// Every case runs with the store read from its file and with the store held in memory.
class ExtractTest : public ::testing::TestWithParam<Store> {
 protected:
  // A package with the given records: written to the temporary folder and loaded, in memory with
  // its store's bytes when the case says so.
  EzpIndex Load(const std::vector<HandRecord>& records) {
    HandPackage p = BuildPackage(records);
    std::string path = WritePackage(dir_.path(), "setupdir", p);
    EzpIndex index;
    EzpStatus status = GetParam() == Store::kFile
                           ? LoadEzpIndex(path, index)
                           : LoadEzpIndexFromMemory(p.index.data(), p.index.size(), path,
                                                    MakeEzpStore(p.store), index);
    EXPECT_EQ(status, EzpStatus::kOk);
    return index;
  }

  TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(FileAndMemory, ExtractTest, ::testing::Values(Store::kFile, Store::kMemory),
                         [](const ::testing::TestParamInfo<Store>& info) {
                           return info.param == Store::kFile ? "File" : "Memory";
                         });

HandRecord At(HandRecord r, std::uint32_t offset, std::uint32_t length) {
  r.keep_position = true;
  r.offset = offset;
  r.length = length;
  return r;
}

HandRecord BadDigest(HandRecord r) {
  r.bad_digest = true;
  return r;
}

TEST_P(ExtractTest, ReadGivesVerifiedPlainContent) {
  Bytes a = MakeContent(5000, 1), b = MakeContent(77, 2);
  EzpIndex index = Load({Rec("\\a", a), Rec("\\b", b, 0)});
  Bytes buf(5000);
  ASSERT_EQ(ReadEzpEntry("\\a", buf.data(), index, 5000), EzpStatus::kOk);
  EXPECT_EQ(buf, a);
  ASSERT_EQ(ReadEzpEntry("\\b", buf.data(), index, 5000), EzpStatus::kOk) << "flag 0: taken from the store as it stands";
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 77), b);
  std::unique_ptr<std::uint8_t[]> content;
  ASSERT_EQ(LoadEzpEntryContent("\\a", index, &content), EzpStatus::kOk);
  EXPECT_EQ(0, std::memcmp(content.get(), a.data(), a.size()));
}

TEST_P(ExtractTest, ReadFailures) {
  // The store holds 117 bytes: every record's content, whatever position the record states.
  EzpIndex index = Load({Rec("\\big", MakeContent(100, 3)), At(Rec("\\past", BytesOf("abc")), 1, 1000),
                         At(Rec("\\end", BytesOf("abc")), 116, 2), At(Rec("\\negoff", BytesOf("abc")), 0xFFFFFFF0u, 3),
                         At(Rec("\\neglen", BytesOf("abc")), 0, 0x80000000u), BadDigest(Rec("\\bad", BytesOf("hello")))});

  struct Case {
    const char* name;
    std::int32_t capacity;
    EzpStatus expected;
  } cases[] = {
      {"\\absent", 100, EzpStatus::kNotFound},
      {"\\big", 99, EzpStatus::kTooLarge},
      {"\\past", 2000, EzpStatus::kShortRead},
      {"\\end", 2000, EzpStatus::kShortRead},  // one byte past the end
      {"\\negoff", 100, EzpStatus::kBadPosition},
      {"\\neglen", 100, EzpStatus::kBadPosition},
      {"\\bad", 100, EzpStatus::kDigestMismatch},
  };
  Bytes buf(2000);
  for (const Case& c : cases) {
    EXPECT_EQ(ReadEzpEntry(c.name, buf.data(), index, c.capacity), c.expected) << c.name;
    if (c.expected != EzpStatus::kTooLarge) {
      std::unique_ptr<std::uint8_t[]> content;
      EXPECT_EQ(LoadEzpEntryContent(c.name, index, &content), c.expected) << c.name;
      EXPECT_EQ(ExtractEzpEntry(c.name, index, N(dir_ / "t")), c.expected) << c.name;
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "t"));
}

TEST_P(ExtractTest, WritesNewTargetsAndReplacesDifferentOnes) {
  Bytes content = MakeContent(4096, 9);
  EzpIndex index = Load({Rec("\\x.dll", content)});
  Bytes one_byte_off = content;
  one_byte_off[2000] ^= 0x40;
  struct Case {
    const char* what;
    bool exists;
    Bytes before;
  } cases[] = {
      {"no target yet", false, {}},
      {"same size, one byte differs", true, one_byte_off},
      {"shorter", true, MakeContent(100, 1)},
      {"longer", true, MakeContent(9000, 1)},
      {"empty", true, {}},
  };
  for (const Case& c : cases) {
    fs::path target = dir_ / "x.dll";
    fs::remove(target);
    if (c.exists) WriteBytes(target, c.before);
    bool written = false;
    EXPECT_EQ(ExtractEzpEntry("\\x.dll", index, N(target), &written), EzpStatus::kOk) << c.what;
    EXPECT_TRUE(written) << c.what;
    EXPECT_EQ(ReadBytes(target), content) << c.what;
  }
}

TEST_P(ExtractTest, IdenticalTargetIsLeftAlone) {
  Bytes content = MakeContent(70000, 4);
  EzpIndex index = Load({Rec("\\same.exe", content)});
  fs::path target = dir_ / "same.exe";
  WriteBytes(target, content);
  auto old_time = fs::last_write_time(target) - std::chrono::hours(48);
  fs::last_write_time(target, old_time);
  bool written = true;
  EXPECT_EQ(ExtractEzpEntry("\\same.exe", index, N(target), &written), EzpStatus::kOk);
  EXPECT_FALSE(written);
  EXPECT_EQ(fs::last_write_time(target), old_time) << "not rewritten";
}

TEST_P(ExtractTest, EmptyEntryIsNeverExtracted) {
  EzpIndex index = Load({Rec("\\empty", Bytes{})});
  fs::path target = dir_ / "empty";
  WriteBytes(target, BytesOf("keep me"));
  EXPECT_EQ(ExtractEzpEntry("\\empty", index, N(target)), EzpStatus::kEmptyEntry);
  EXPECT_EQ(ExtractEzpEntry("\\absent", index, N(target)), EzpStatus::kNotFound);
  EXPECT_EQ(ReadBytes(target), BytesOf("keep me"));
  EXPECT_FALSE(IsEzpContentError(EzpStatus::kEmptyEntry)) << "no box for either";
  EXPECT_FALSE(IsEzpContentError(EzpStatus::kNotFound));
}

TEST_P(ExtractTest, BadContentNeverReachesTheTarget) {
  EzpIndex index = Load({BadDigest(Rec("\\bad.dll", BytesOf("tampered"))), At(Rec("\\short.dll", BytesOf("abc")), 0, 500)});
  for (const char* name : {"\\bad.dll", "\\short.dll"}) {
    fs::path target = dir_ / (std::string(name + 1) + ".target");
    WriteBytes(target, BytesOf("old content"));
    EzpStatus status = ExtractEzpEntry(name, index, N(target));
    EXPECT_TRUE(IsEzpContentError(status)) << name << ": the installer shows its box";
    EXPECT_EQ(ReadBytes(target), BytesOf("old content")) << name;
  }
}

TEST_P(ExtractTest, TargetsThatCannotBeReplacedStayAsTheyWere) {
  Bytes content = MakeContent(3000, 5);
  EzpIndex index = Load({Rec("\\f", content)});
  fs::path read_only = dir_ / "ro.dll";
  WriteBytes(read_only, BytesOf("old"));
  SetReadOnly(read_only, true);
  fs::create_directory(dir_ / "folder");
  struct Case {
    const char* what;
    fs::path target;
  } cases[] = {
      {"read-only file", read_only},
      {"a folder in the way", dir_ / "folder"},
      {"missing folder", dir_ / "no" / "such" / "f"},
  };
  auto before = ListFiles(dir_.path());
  for (const Case& c : cases) {
    EzpStatus status = ExtractEzpEntry("\\f", index, N(c.target));
    EXPECT_EQ(status, EzpStatus::kCannotWrite) << c.what;
    EXPECT_FALSE(IsEzpContentError(status)) << c.what << ": the caller's question, not a bad package";
  }
  EXPECT_EQ(ReadBytes(read_only), BytesOf("old"));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  EXPECT_EQ(ListFiles(dir_.path()), before) << "no temporary file left behind";
}

TEST_P(ExtractTest, ExtractsGbkNamedTargets) {
  // Entry names are code page 936; target paths are the programs' text, UTF-8.
  Bytes content = MakeContent(1234, 6);
  EzpIndex index = Load({Rec("\\\xca\xfd\xd7\xd6.dll", content)});
  fs::create_directories(dir_ / "数字证书");
  fs::path target = dir_ / "数字证书/客户端.dll";
  ASSERT_EQ(ExtractEzpEntry("\\\xca\xfd\xd7\xd6.dll", index, N(target)), EzpStatus::kOk);
  EXPECT_EQ(ReadBytes(target), content);
}

TEST(ReadFromFile, CapacityIsCheckedBeforeTheStoreIsOpened) {
  TempDir dir;
  EzpIndex index;
  ASSERT_EQ(LoadEzpIndex(WritePackage(dir.path(), "setupdir", BuildPackage({Rec("\\a", MakeContent(10, 1))})), index),
            EzpStatus::kOk);
  fs::remove(dir / "setupdir.ezps");
  Bytes buf(10);
  EXPECT_EQ(ReadEzpEntry("\\a", buf.data(), index, 9), EzpStatus::kTooLarge);
  EXPECT_EQ(ReadEzpEntry("\\a", buf.data(), index, 10), EzpStatus::kCannotOpen);
}

TEST(ReadFromFile, EmptyStoreMakesEveryEntryAContentError) {
  TempDir dir;
  EzpIndex index;
  ASSERT_EQ(LoadEzpIndex(WritePackage(dir.path(), "setupdir", BuildPackage({Rec("\\a", "1"), Rec("\\b", "22")})), index),
            EzpStatus::kOk);
  WriteBytes(dir / "setupdir.ezps", {});
  for (const char* name : {"\\a", "\\b"}) EXPECT_TRUE(IsEzpContentError(ExtractEzpEntry(name, index, N(dir / "t"))));
  EXPECT_FALSE(fs::exists(dir / "t"));
}

TEST(ReadFromMemory, StoreFileOnDiskIsNeverRead) {
  // What another program does to the store file beside the index's path must not change what the
  // entries hold once the store is in memory: swapped for other content, or removed.
  Bytes a = MakeContent(3000, 1), b = MakeContent(10, 2);
  HandPackage real = BuildPackage({Rec("\\a.dll", a), Rec("\\b.dll", b)});
  HandPackage swapped = BuildPackage({Rec("\\a.dll", MakeContent(3000, 7)), Rec("\\b.dll", MakeContent(10, 8))});
  for (bool remove : {false, true}) {
    TempDir dir;
    std::string path = WritePackage(dir.path(), "setupdir", real);
    EzpIndex index;
    ASSERT_EQ(LoadEzpIndexFromMemory(real.index.data(), real.index.size(), path,
                                     MakeEzpStore(real.store), index),
              EzpStatus::kOk);
    if (remove) fs::remove(dir / "setupdir.ezps");
    else WriteBytes(dir / "setupdir.ezps", swapped.store);
    Bytes buf(3000);
    ASSERT_EQ(ReadEzpEntry("\\a.dll", buf.data(), index, 3000), EzpStatus::kOk) << remove;
    EXPECT_EQ(buf, a);
    fs::path target = dir / "b.dll";
    EXPECT_EQ(ExtractEzpEntry("\\b.dll", index, N(target)), EzpStatus::kOk) << remove;
    EXPECT_EQ(ReadBytes(target), b);
  }
}

TEST(ReadFromMemory, StoreOutlivesTheCallersHandle) {
  HandPackage p = BuildPackage({Rec("\\a", BytesOf("content"))});
  EzpIndex index;
  {
    auto store = MakeEzpStore(p.store);
    ASSERT_EQ(LoadEzpIndexFromMemory(p.index.data(), p.index.size(), "x.ezpi", store, index), EzpStatus::kOk);
  }
  Bytes buf(7);
  ASSERT_EQ(ReadEzpEntry("\\a", buf.data(), index, 7), EzpStatus::kOk);
  EXPECT_EQ(buf, BytesOf("content"));
}

// The installer extracts entries while their store is still being decoded: each entry waits for its
// own bytes. With the store's stream cut short, the entries it still holds come out whole and the
// rest are refused as content the store does not have, with nothing written for them.
TEST(ReadWhileDecoded, EntriesWaitForTheirBytesAndNoneComesFromBytesThatNeverArrive) {
  std::vector<HandRecord> records;
  std::vector<Bytes> contents;
  for (int i = 0; i < 12; ++i) {
    contents.push_back(MakeContent(150000 + 1000 * static_cast<std::size_t>(i), static_cast<std::uint32_t>(i)));
    records.push_back(Rec("\\f" + std::to_string(10 + i), contents.back()));
  }
  HandPackage p = BuildPackage(records);
  Bytes stream;
  ASSERT_TRUE(EncodeLzmaAlone(p.store.data(), p.store.size(), &stream));
  struct Case {
    const char* what;
    std::size_t keep;  // bytes of the stream kept
    int whole;         // entries expected to come out
  } cases[] = {
      {"the whole stream", stream.size(), 12},
      {"cut in the middle", stream.size() / 2, -1},
      {"only the header", kLzmaAloneHeaderSize, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Bytes cut(stream.begin(), stream.begin() + static_cast<long>(c.keep));
    auto store = std::make_shared<EzpDecodingStore>();
    ASSERT_EQ(store->Start(cut.data(), cut.size(), 1u << 30), EzpStatus::kOk);
    EzpIndex index;
    ASSERT_EQ(LoadEzpIndexFromMemory(p.index.data(), p.index.size(), "setupdir.ezpi", store, index), EzpStatus::kOk);
    std::thread decoder([store] { (void)store->Run(); });
    int whole = 0;
    bool refused = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const fs::path target = dir.path() / ("f" + std::to_string(10 + i));
      EzpStatus status = ExtractEzpEntry(records[i].name, index, N(target));
      if (status == EzpStatus::kOk) {
        EXPECT_FALSE(refused) << "an entry after a refused one came out";
        EXPECT_EQ(ReadBytes(target), contents[i]);
        ++whole;
      } else {
        EXPECT_EQ(status, EzpStatus::kShortRead) << records[i].name;
        EXPECT_FALSE(fs::exists(target)) << "written without its bytes";
        refused = true;
      }
    }
    decoder.join();
    if (c.whole >= 0) {
      EXPECT_EQ(whole, c.whole);
    } else {
      EXPECT_GT(whole, 0);
      EXPECT_LT(whole, 12);
    }
    EXPECT_EQ(store->Result() == EzpStatus::kOk, c.keep == stream.size());
  }
}

// The installer gives back a store's memory as its files go out, while the store's own file is still
// being written from the same bytes: what the copy receives is the whole store, every entry read in
// order comes out whole, and an entry whose bytes were given back is refused, never read.
TEST(EzpReader, ReleasedBytesGoBackOnlyOnceReadAndCopied) {
  std::vector<HandRecord> records;
  std::vector<Bytes> contents;
  for (int i = 0; i < 12; ++i) {
    contents.push_back(MakeContent(300000 + 1000 * static_cast<std::size_t>(i), static_cast<std::uint32_t>(i)));
    records.push_back(Rec("\\g" + std::to_string(10 + i), contents.back()));
  }
  HandPackage p = BuildPackage(records);
  Bytes stream;
  ASSERT_TRUE(EncodeLzmaAlone(p.store.data(), p.store.size(), &stream));
  struct Case {
    const char* what;
    long copyBytes;     // the copy fails on the piece that takes it past this; -1: never, 0: no copy
    bool releaseFirst;  // the reader says at once that it needs nothing, before any byte is decoded
  } cases[] = {
      {"read in order and copied", -1, false},
      {"read in order, no copy", 0, false},
      {"read in order, the copy fails past a megabyte", 1L << 20, false},
      {"everything released before decoding, copied", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto store = std::make_shared<EzpDecodingStore>();
    ASSERT_EQ(store->Start(stream.data(), stream.size(), 1u << 30), EzpStatus::kOk);
    EzpIndex index;
    ASSERT_EQ(LoadEzpIndexFromMemory(p.index.data(), p.index.size(), "setupdir.ezpi", store, index), EzpStatus::kOk);
    if (c.releaseFirst) store->Release(SIZE_MAX);
    Bytes copied;
    LzmaSink copy;
    if (c.copyBytes != 0) {
      copy = [&](const std::uint8_t* data, std::size_t size) {
        if (c.copyBytes > 0 && copied.size() + size > static_cast<std::size_t>(c.copyBytes)) return false;
        copied.insert(copied.end(), data, data + size);
        return true;
      };
    }
    if (copy) store->ExpectCopy();
    std::thread decoder([store] { (void)store->Run(); });
    EzpStatus copyStatus = EzpStatus::kOk;
    std::thread copier([store, &copy, &copyStatus] {
      if (copy) copyStatus = store->CopyAsDecoded(copy);
    });
    if (!c.releaseFirst) {
      for (std::size_t i = 0; i < records.size(); ++i) {
        const fs::path target = dir.path() / ("g" + std::to_string(10 + i));
        ASSERT_EQ(ExtractEzpEntry(records[i].name, index, N(target)), EzpStatus::kOk) << records[i].name;
        EXPECT_EQ(ReadBytes(target), contents[i]);
        const EzpEntry& entry = index.at(records[i].name);
        store->Release(static_cast<std::size_t>(entry.offset + entry.length));
      }
    }
    decoder.join();
    copier.join();
    EXPECT_EQ(store->Result(), EzpStatus::kOk);
    EXPECT_EQ(copyStatus, c.copyBytes > 0 ? EzpStatus::kStopped : EzpStatus::kOk);
    if (c.copyBytes < 0) {
      EXPECT_EQ(copied, p.store) << "the copy has every byte of the store";
    } else if (c.copyBytes > 0) {
      ASSERT_LT(copied.size(), p.store.size());
      EXPECT_TRUE(std::equal(copied.begin(), copied.end(), p.store.begin()));
    }
    if (!c.releaseFirst) {
      EXPECT_FALSE(store->Kept(0)) << "nothing was given back";
      const fs::path again = dir.path() / "again";
      EXPECT_EQ(ExtractEzpEntry(records[0].name, index, N(again)), EzpStatus::kShortRead);
      EXPECT_FALSE(fs::exists(again));
    }
  }
}

}  // namespace
