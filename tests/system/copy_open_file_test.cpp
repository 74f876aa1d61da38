// Copying an open stream into another: both are always closed, and any read, write or close that
// fails or falls short makes the copy fail, naming the step, so that a half-copied program is never
// run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>

#include <sys/types.h>

#include "system/copy_open_file.h"
#include "test_support.h"

namespace {

using testing_support::Bytes;

// What a stream of the test's making saw.
struct Seen {
  std::string written;
  bool closed = false;
};

// A stream over the test's own functions (glibc): a source of `content` whose reads fail once
// `fail_after` bytes have been read, a destination that takes at most `accept` bytes and whose close
// may fail.
struct Fake {
  explicit Fake(std::string bytes = "") : content(std::move(bytes)) {}

  std::string content;
  std::size_t position = 0;
  std::size_t fail_after = std::string::npos;
  std::size_t accept = std::string::npos;
  bool fail_close = false;
  Seen seen;

  static ssize_t Read(void* cookie, char* buffer, size_t size) {
    Fake* f = static_cast<Fake*>(cookie);
    if (f->position >= f->fail_after) return -1;
    std::size_t n = std::min({size, f->content.size() - f->position, f->fail_after - f->position});
    f->content.copy(buffer, n, f->position);
    f->position += n;
    return static_cast<ssize_t>(n);
  }
  static ssize_t Write(void* cookie, const char* buffer, size_t size) {
    Fake* f = static_cast<Fake*>(cookie);
    std::size_t n = std::min(size, f->accept - f->seen.written.size());
    f->seen.written.append(buffer, n);
    return static_cast<ssize_t>(n);
  }
  static int Close(void* cookie) {
    Fake* f = static_cast<Fake*>(cookie);
    f->seen.closed = true;
    return f->fail_close ? -1 : 0;
  }
  std::FILE* Open(const char* mode) { return fopencookie(this, mode, {Read, Write, nullptr, Close}); }
};

struct Case {
  const char* what;
  std::size_t size;
  std::size_t fail_after;  // the source's reads fail from here on
  std::size_t accept;      // the destination takes this much
  bool fail_close;         // the destination's close fails
  const char* failed;      // the step the copy fails at; nullptr when it is whole
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

constexpr std::size_t kAll = std::string::npos;

class CopyOpenFileTest : public testing::TestWithParam<Case> {};

TEST_P(CopyOpenFileTest, CopiesWholeOrFails) {
  const Case& c = GetParam();
  Bytes bytes = testing_support::MakeContent(c.size, 7);
  Fake source{std::string(bytes.begin(), bytes.end())};
  source.fail_after = c.fail_after;
  Fake destination;
  destination.accept = c.accept;
  destination.fail_close = c.fail_close;

  const SystemResult copied = CopyOpenFile(source.Open("r"), destination.Open("w"));
  EXPECT_STREQ(copied.what(), c.failed ? c.failed : "");
  EXPECT_TRUE(source.seen.closed);
  EXPECT_TRUE(destination.seen.closed);
  if (!c.failed) {
    EXPECT_TRUE(destination.seen.written == source.content) << "the copy differs";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyOpenFileTest,
    testing::Values(Case{"empty", 0, kAll, kAll, false, nullptr},
                    Case{"one_byte", 1, kAll, kAll, false, nullptr},
                    Case{"one_piece", 16384, kAll, kAll, false, nullptr},
                    Case{"one_piece_and_a_byte", 16385, kAll, kAll, false, nullptr},
                    Case{"many_pieces", 300000, kAll, kAll, false, nullptr},
                    Case{"read_fails_at_once", 100, 0, kAll, false, "reading"},
                    Case{"read_fails_midway", 100000, 40000, kAll, false, "reading"},
                    Case{"write_falls_short", 100000, kAll, 50000, false, "writing"},
                    Case{"nothing_written", 1, kAll, 0, false, "closing the copy"},
                    Case{"close_fails", 100, kAll, kAll, true, "closing the copy"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

TEST(CopyOpenFile, WithoutDestinationClosesTheSourceAndFails) {
  Fake source{"program"};
  EXPECT_STREQ(CopyOpenFile(source.Open("r"), nullptr).what(), "the copy is not open");
  EXPECT_TRUE(source.seen.closed);
}

TEST(CopyOpenFile, WithoutSourceClosesTheDestinationAndFails) {
  Fake destination;
  EXPECT_STREQ(CopyOpenFile(nullptr, destination.Open("w")).what(), "the source is not open");
  EXPECT_TRUE(destination.seen.closed);
  EXPECT_EQ(destination.seen.written, "");
}

// Real files: a full device takes nothing (a single byte stays buffered until the close, which
// must fail then), a stream opened for reading takes no writes, and a file gets the whole source.
TEST(CopyOpenFile, RealDestinations) {
  testing_support::TempDir dir;
  Bytes content = testing_support::MakeContent(100000, 3);
  testing_support::WriteBytes(dir / "source", content);
  testing_support::WriteBytes(dir / "read-only", Bytes{});
  testing_support::WriteBytes(dir / "one-byte", Bytes{42});
  const std::string source = (dir / "source").string();
  struct Row {
    std::string from;
    std::string to;
    const char* mode;
    const char* failed;
  } rows[] = {
      {source, "/dev/full", "wb", "writing"},
      {(dir / "one-byte").string(), "/dev/full", "wb", "closing the copy"},
      {source, (dir / "read-only").string(), "rb", "writing"},
      {source, (dir / "copy").string(), "wb", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.to + " " + row.mode);
    std::FILE* from = std::fopen(row.from.c_str(), "rb");
    std::FILE* to = std::fopen(row.to.c_str(), row.mode);
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    EXPECT_STREQ(CopyOpenFile(from, to).what(), row.failed ? row.failed : "");
  }
  EXPECT_EQ(testing_support::ReadBytes(dir / "copy"), content);
}

}  // namespace
