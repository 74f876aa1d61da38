// SM3 against the examples of GB/T 32905, one shot and in pieces: the cross-built libcrypto is
// configured down to little more than this digest, and a build that lost or broke it must not pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "package/sm3.h"

namespace {

std::string Hex(const Sm3Digest& digest) {
  std::string out;
  char pair[3];
  for (std::uint8_t b : digest) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    out += pair;
  }
  return out;
}

struct Example {
  std::string message;
  const char* digest;
};
const Example kExamples[] = {
    {"abc", "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
    {[] {
       std::string m;
       for (int i = 0; i < 16; ++i) m += "abcd";
       return m;
     }(),
     "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
};

TEST(Sm3, StandardExamplesOneShotAndInPieces) {
  for (const Example& e : kExamples) {
    Sm3Digest digest{};
    ASSERT_TRUE(ComputeSm3(e.message.data(), e.message.size(), &digest)) << e.message;
    EXPECT_EQ(Hex(digest), e.digest) << e.message;

    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
      Sm3Hasher hasher;
      ASSERT_TRUE(hasher.ok());
      for (std::size_t at = 0; at < e.message.size(); at += piece) {
        hasher.Update(e.message.data() + at, std::min(piece, e.message.size() - at));
      }
      Sm3Digest pieces{};
      ASSERT_TRUE(hasher.Final(&pieces));
      EXPECT_EQ(Hex(pieces), e.digest) << e.message << " in pieces of " << piece;
    }
  }
}

}  // namespace
