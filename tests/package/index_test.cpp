// Loading indexes, from a file and from memory under the same rules: what is accepted, how records
// become entries, and the order of entries.
#include <gtest/gtest.h>

#include <cstring>

#include "package/ezp_reader.h"
#include "test_support.h"

namespace {

using namespace testing_support;

enum class From { kFile, kMemory };

// Every case runs once through LoadEzpIndex and once through LoadEzpIndexFromMemory.
class LoadIndex : public ::testing::TestWithParam<From> {
 protected:
  // Loads index bytes as if they came from path (the files are written too, so that the file loader
  // finds them); in memory, with the store's bytes beside them.
  EzpStatus Load(const fs::path& path, const Bytes& index_bytes, const Bytes& store, EzpIndex& index) {
    WriteBytes(path, index_bytes);
    if (GetParam() == From::kFile) return LoadEzpIndex(N(path), index);
    return LoadEzpIndexFromMemory(index_bytes.data(), index_bytes.size(), N(path),
                                  MakeEzpStore(store), index);
  }
  EzpStatus Load(const std::string& stem, const HandPackage& p, EzpIndex& index) {
    WriteBytes(dir_ / (stem + ".ezps"), p.store);
    return Load(dir_ / (stem + ".ezpi"), p.index, p.store, index);
  }

  TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(FileAndMemory, LoadIndex, ::testing::Values(From::kFile, From::kMemory),
                         [](const ::testing::TestParamInfo<From>& info) {
                           return info.param == From::kFile ? "File" : "Memory";
                         });

TEST_P(LoadIndex, SizeDecidesTheRecordCount) {
  HandPackage two = BuildPackage({Rec("\\a", "1"), Rec("\\b", "22")});
  struct Case {
    const char* what;
    std::size_t cut_or_pad;  // bytes of the index kept (when <= size) or zeros appended
    bool pad;
    std::size_t entries;
  } cases[] = {
      {"exactly the 512-byte block", kEzpHeaderSize, false, 0},
      {"one record and a partial one", kEzpHeaderSize + kEzpRecordSize + 100, false, 1},
      {"two whole records", kEzpHeaderSize + 2 * kEzpRecordSize, false, 2},
      {"trailing bytes after the last record", 300, true, 2},
      {"shorter than the block but with the banner", kEzpBannerLength + 1, false, 0},
  };
  for (const Case& c : cases) {
    HandPackage p = two;
    if (c.pad) p.index.insert(p.index.end(), c.cut_or_pad, 0x5A);
    else p.index.resize(c.cut_or_pad);
    EzpIndex index;
    ASSERT_EQ(Load("setupdir", p, index), EzpStatus::kOk) << c.what;
    EXPECT_EQ(index.size(), c.entries) << c.what;
  }
}

TEST_P(LoadIndex, RejectedIndexes) {
  HandPackage good = BuildPackage({Rec("\\a", "1")});
  struct Case {
    const char* what;
    std::string path;   // the path handed to the loader, in the temporary folder
    int change_at;      // byte of the index to change, -1 for none
    std::size_t keep;   // bytes of the index kept
    EzpStatus expected;
  } cases[] = {
      {"no .ezpi in the path", "p.ezp", -1, good.index.size(), EzpStatus::kNotIndexPath},
      {"upper-case extension", "p.EZPI", -1, good.index.size(), EzpStatus::kNotIndexPath},
      {"banner's NUL replaced", "p.ezpi", static_cast<int>(kEzpBannerLength), good.index.size(), EzpStatus::kBadBanner},
      {"banner's first byte changed", "p.ezpi", 0, good.index.size(), EzpStatus::kBadBanner},
      {"empty", "p.ezpi", -1, 0, EzpStatus::kBadBanner},
      {"banner cut short", "p.ezpi", -1, 50, EzpStatus::kBadBanner},
  };
  for (const Case& c : cases) {
    Bytes index_bytes(good.index.begin(), good.index.begin() + static_cast<long>(c.keep));
    if (c.change_at >= 0) index_bytes[static_cast<std::size_t>(c.change_at)] = 'X';
    EzpIndex loaded;
    loaded["\\kept"].length = 5;
    EXPECT_EQ(Load(dir_ / c.path, index_bytes, good.store, loaded), c.expected) << c.what;
    EXPECT_EQ(loaded.size(), 1u) << c.what << ": a rejected index changes nothing";
  }
}

TEST_P(LoadIndex, GarbageIsRejected) {
  for (const Bytes& bytes : {Bytes(512, 0), MakeContent(4000, 3)}) {
    EzpIndex index;
    EXPECT_EQ(Load(dir_ / "g.ezpi", bytes, {}, index), EzpStatus::kBadBanner);
  }
}

TEST_P(LoadIndex, BlockAfterTheBannerIsNotExamined) {
  HandPackage p = BuildPackage({Rec("\\a", "1")});
  for (std::size_t i = kEzpBannerLength + 1; i < kEzpHeaderSize; ++i) p.index[i] = static_cast<std::uint8_t>(i);
  EzpIndex index;
  EXPECT_EQ(Load("x", p, index), EzpStatus::kOk);
  EXPECT_EQ(index.size(), 1u);
}

TEST_P(LoadIndex, RecordFieldsBecomeTheEntry) {
  HandRecord odd = Rec("\\odd", "plain");
  odd.keep_position = true;
  odd.offset = 0x80000000u;  // read as a signed 32-bit value
  odd.length = 0xFFFFFFFFu;
  HandPackage p = BuildPackage({Rec("\\s", "abc"), Rec("\\p0", "x", 0), Rec("\\p2", "y", 2), Rec("\\p255", "z", 255), odd});
  EzpIndex index;
  ASSERT_EQ(Load("setupdir", p, index), EzpStatus::kOk);
  ASSERT_EQ(index.size(), 5u);
  const EzpEntry& s = index.at("\\s");
  EXPECT_EQ(s.name, "\\s");
  EXPECT_TRUE(s.scrambled);
  EXPECT_EQ(s.offset, 0);
  EXPECT_EQ(s.length, 3);
  std::string path = N(dir_ / "setupdir.ezpi");
  EXPECT_EQ(s.storePath, path.substr(0, path.size() - 4) + "ezps");
  EXPECT_EQ(s.storePath.substr(s.storePath.size() - 13), "setupdir.ezps");
  EXPECT_EQ(s.store != nullptr, GetParam() == From::kMemory) << "only entries from memory carry the store";
  for (const char* plain : {"\\p0", "\\p2", "\\p255"}) EXPECT_FALSE(index.at(plain).scrambled) << plain;
  EXPECT_EQ(index.at("\\odd").offset, INT32_MIN);
  EXPECT_EQ(index.at("\\odd").length, -1);
}

TEST_P(LoadIndex, LaterRecordOfTheSameNameWins) {
  HandPackage p = BuildPackage({Rec("\\same", "first"), Rec("\\other", "o"), Rec("\\same", "second!")});
  EzpIndex index;
  ASSERT_EQ(Load("x", p, index), EzpStatus::kOk);
  EXPECT_EQ(index.size(), 2u);
  EXPECT_EQ(index.at("\\same").length, 7);
  EXPECT_EQ(index.at("\\same").offset, 6);
}

TEST_P(LoadIndex, LoadingIntoAFilledIndexKeepsOtherNames) {
  EzpIndex index;
  ASSERT_EQ(Load("one", BuildPackage({Rec("\\a", "1"), Rec("\\b", "2")}), index), EzpStatus::kOk);
  ASSERT_EQ(Load("two", BuildPackage({Rec("\\b", "22"), Rec("\\c", "3")}), index), EzpStatus::kOk);
  ASSERT_EQ(index.size(), 3u);
  EXPECT_NE(index.at("\\a").storePath.find("one.ezps"), std::string::npos);
  EXPECT_NE(index.at("\\b").storePath.find("two.ezps"), std::string::npos);
  EXPECT_EQ(index.at("\\b").length, 2);
  if (GetParam() == From::kMemory) {
    EXPECT_EQ(index.at("\\a").store->size(), 2u) << "each entry keeps the store it was loaded with";
    EXPECT_EQ(index.at("\\b").store->size(), 3u);
  }
}

TEST_P(LoadIndex, AscendingUnsignedBytesCaseSensitive) {
  // Written out of order; names that differ only in case are two entries; 0xB0 sorts after 'z',
  // and a name that is a prefix of another comes first.
  HandPackage p = BuildPackage({Rec("\\\xb0\xa1", "1"), Rec("\\z", "2"), Rec("\\Readme", "3"), Rec("\\readme", "4"),
                                Rec("\\read", "5"), Rec("\\A", "6")});
  EzpIndex index;
  ASSERT_EQ(Load("x", p, index), EzpStatus::kOk);
  std::vector<std::string> order;
  for (const auto& kv : index) order.push_back(kv.first);
  EXPECT_EQ(order, (std::vector<std::string>{"\\A", "\\Readme", "\\read", "\\readme", "\\z", "\\\xb0\xa1"}));
}

TEST(LoadEzpIndex, MissingFileCannotBeOpened) {
  TempDir dir;
  EzpIndex index;
  EXPECT_EQ(LoadEzpIndex(N(dir / "none.ezpi"), index), EzpStatus::kCannotOpen);
}

}  // namespace
