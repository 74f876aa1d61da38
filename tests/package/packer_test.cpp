// Packing: what the writer refuses, and that what it writes reads back entry for entry.
#include <gtest/gtest.h>

#include "package/ezp_packer.h"
#include "package/ezp_reader.h"
#include "test_support.h"

namespace {

using namespace testing_support;

struct Item {
  std::string name;
  Bytes content;
};

bool Pack(const fs::path& dir, const std::vector<Item>& items, bool scrambled, std::string* error) {
  EzpPackWriter writer(scrambled);
  if (!writer.Begin(N(dir / "p.ezpi"), N(dir / "p.ezps"), error)) return false;
  for (const Item& i : items) {
    if (!writer.Add(i.name, i.content.data(), i.content.size(), error)) return false;
  }
  return writer.Finish(error);
}

TEST(EzpPackWriter, WhatItWritesReadsBack) {
  std::vector<Item> items = {{"\\z.bin", MakeContent(10000, 1)},
                             {"\\dir\\\xca\xfd.dll", MakeContent(1, 2)},
                             {"\\a.txt", BytesOf("hello")}};
  for (bool scrambled : {true, false}) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(Pack(dir.path(), items, scrambled, &error)) << error;
    Bytes index_bytes = ReadBytes(dir / "p.ezpi");
    EXPECT_EQ(index_bytes.size(), kEzpHeaderSize + 3 * kEzpRecordSize);
    EXPECT_EQ(DecodeEzpRecord(index_bytes.data() + kEzpHeaderSize).flag, scrambled ? 1 : 0);
    EXPECT_EQ(DecodeEzpRecord(index_bytes.data() + kEzpHeaderSize).name, "\\a.txt") << "records in name order";
    EXPECT_EQ(ReadBytes(dir / "p.ezps").size(), 10006u) << "contents back to back, no gaps";

    EzpIndex index;
    ASSERT_EQ(LoadEzpIndex(N(dir / "p.ezpi"), index), EzpStatus::kOk);
    ASSERT_EQ(index.size(), 3u);
    for (const Item& i : items) {
      EXPECT_EQ(index.at(i.name).scrambled, scrambled);
      Bytes buf(i.content.size());
      ASSERT_EQ(ReadEzpEntry(i.name, buf.data(), index, static_cast<std::int32_t>(buf.size())), EzpStatus::kOk) << i.name;
      EXPECT_EQ(buf, i.content);
    }
  }
}

TEST(EzpPackWriter, RefusesWhatTheInstallerCouldNotUse) {
  struct Case {
    const char* what;
    Item item;
    std::string why;  // part of the error text
  } cases[] = {
      {"empty content", {"\\empty.txt", {}}, "empty file"},
      {"name without leading separator", {"a.txt", BytesOf("x")}, DescribeEzpStatus(EzpStatus::kNameNoLeadingSeparator)},
      {"name of 260 bytes", {"\\" + std::string(259, 'n'), BytesOf("x")}, DescribeEzpStatus(EzpStatus::kNameTooLong)},
      {"name holding a NUL", {std::string("\\a\0b", 4), BytesOf("x")}, DescribeEzpStatus(EzpStatus::kNameControlCharacter)},
      {"device name", {"\\lib\\aux.dll", BytesOf("x")}, DescribeEzpStatus(EzpStatus::kNameDeviceName)},
      {"two separators in a row", {"\\lib\\\\x.dll", BytesOf("x")}, DescribeEzpStatus(EzpStatus::kNameEmptyComponent)},
      {"climbing out", {"\\..\\x.dll", BytesOf("x")}, DescribeEzpStatus(EzpStatus::kNameDotsComponent)},
      {"trailing dot", {"\\x.", BytesOf("x")}, DescribeEzpStatus(EzpStatus::kNameTrailingDotOrSpace)},
      {"reserved character", {"\\a|b", BytesOf("x")}, DescribeEzpStatus(EzpStatus::kNameReservedCharacter)},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(Pack(dir.path(), {{"\\ok", BytesOf("fine")}, c.item}, true, &error)) << c.what;
    EXPECT_NE(error.find(c.item.name), std::string::npos) << c.what << ": the error names the entry: " << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.what << ": the error says why: " << error;
    EXPECT_TRUE(ListFiles(dir.path()).empty()) << c.what << ": no half package left behind";
  }
}

TEST(EzpPackWriter, TakesCodePage936NamesWithSeparatorAndBarTrailBytes) {
  TempDir dir;
  std::string error;
  // 乗 (0x81 0x5C) as a folder and 亅 (0x81 0x7C) in a file name.
  ASSERT_TRUE(Pack(dir.path(), {{"\\\x81\x5C\\\x81\x7C.dll", BytesOf("x")}}, true, &error)) << error;
}

TEST(EzpPackWriter, RefusesTwoEntriesOfOneName) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(Pack(dir.path(), {{"\\a", BytesOf("1")}, {"\\a", BytesOf("2")}}, true, &error));
  EXPECT_NE(error.find("\\a"), std::string::npos);
  EXPECT_TRUE(ListFiles(dir.path()).empty());
}

TEST(EzpPackWriter, SameInputSameBytes) {
  std::vector<Item> items = {{"\\b", MakeContent(3000, 1)}, {"\\a", MakeContent(20, 2)}};
  TempDir one, two;
  std::string error;
  ASSERT_TRUE(Pack(one.path(), items, true, &error));
  ASSERT_TRUE(Pack(two.path(), items, true, &error));
  EXPECT_EQ(ReadBytes(one / "p.ezpi"), ReadBytes(two / "p.ezpi"));
  EXPECT_EQ(ReadBytes(one / "p.ezps"), ReadBytes(two / "p.ezps"));
}

}  // namespace
