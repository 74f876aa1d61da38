// The worker's status lines and progress on their way to the interface: in order, the last progress,
// one word to the reader for any number of hand-overs, and nothing lost between writers and reader.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "system/status_feed.h"

namespace {

TEST(StatusFeed, TellsTheReaderOnceForWhatWaits) {
  StatusFeed feed;
  EXPECT_TRUE(feed.AddLine("检查安装目录..."));
  EXPECT_FALSE(feed.SetProgress(10));
  EXPECT_FALSE(feed.AddLine("b"));
  EXPECT_FALSE(feed.SetProgress(20));
  StatusFeed::Taken taken = feed.Take();
  EXPECT_EQ(taken.lines, (std::vector<std::string>{"检查安装目录...", "b"}));
  EXPECT_EQ(taken.progress, 20) << "the last progress set";
  taken = feed.Take();
  EXPECT_TRUE(taken.lines.empty());
  EXPECT_EQ(taken.progress, -1) << "nothing is taken twice";
  EXPECT_TRUE(feed.SetProgress(30)) << "after a take, the next hand-over tells the reader again";
  EXPECT_EQ(feed.Take().progress, 30);
}

TEST(StatusFeed, NothingIsLostBetweenAWriterAndTheReader) {
  StatusFeed feed;
  constexpr int kLines = 20000;
  int told = 0;
  std::thread writer([&] {
    for (int i = 0; i < kLines; ++i) {
      if (feed.AddLine(std::to_string(i))) ++told;
    }
  });
  std::vector<std::string> seen;
  while (seen.size() < static_cast<std::size_t>(kLines)) {
    StatusFeed::Taken taken = feed.Take();
    seen.insert(seen.end(), taken.lines.begin(), taken.lines.end());
  }
  writer.join();
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], std::to_string(i));
  EXPECT_GE(told, 1);
  EXPECT_LE(told, kLines);
}

}  // namespace
