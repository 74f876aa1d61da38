// What the package's actions make of the bootstrap's exit code, and when its removal may run.
#include "msi_outcome.h"

#include <gtest/gtest.h>

namespace {

using msi::Outcome;

TEST(MsiOutcome, EachBootstrapCodeBecomesTheActionsResult) {
  struct Row {
    uint32_t code;
    uint32_t waitedMs;
    Outcome outcome;
    uint32_t result;
  };
  const Row rows[] = {
      {0, 0, Outcome::kSucceeded, 0},
      {3010, 0, Outcome::kSucceededAfterRestart, 0},
      {1602, 0, Outcome::kCancelled, 1602},
      {1603, 0, Outcome::kFailed, 1603},
      {1620, 0, Outcome::kFailed, 1603},
      {1, 0, Outcome::kFailed, 1603},
      {0xC0000005u, 0, Outcome::kFailed, 1603},  // the bootstrap crashed
      {1618, 0, Outcome::kTryAgain, 1603},
      // Another try only while its pause ends within the ten minutes.
      {1618, msi::kBusyBoundMs - msi::kBusyPauseMs, Outcome::kTryAgain, 1603},
      {1618, msi::kBusyBoundMs - msi::kBusyPauseMs + 1, Outcome::kFailed, 1603},
      {1618, msi::kBusyBoundMs + 1, Outcome::kFailed, 1603},
      {1618, 0xFFFFFFFFu, Outcome::kFailed, 1603},
  };
  for (const Row& row : rows) {
    const Outcome outcome = msi::OutcomeOf(row.code, row.waitedMs);
    EXPECT_EQ(outcome, row.outcome) << row.code << " after " << row.waitedMs << " ms";
    EXPECT_EQ(msi::ActionResult(outcome), row.result) << row.code;
  }
}

TEST(MsiOutcome, TheRemovalRunsOnlyOverTheVersionThePackageCarries) {
  struct Row {
    const char* installed;
    const char* package;
    bool ours;
  };
  const Row rows[] = {
      {"3.9.8.4", "3.9.8.4", true},
      {"3.9.8.5", "3.9.8.4", false},  // an upgrade put the next version in place first
      {"3.9.8.4 ", "3.9.8.4", false},
      {"", "3.9.8.4", false},
      {nullptr, "3.9.8.4", false},   // no suite installed
      {"", "", false},               // a package that names no version removes nothing
  };
  for (const Row& row : rows) {
    EXPECT_EQ(msi::RemovalIsOurs(row.installed, row.package), row.ours)
        << (row.installed ? row.installed : "(none)") << " / " << row.package;
  }
}

}  // namespace
