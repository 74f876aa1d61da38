// Resetting a folder's owner and access on the machine, under Wine: a refusal names the call that
// refused and the error that call gave.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "system/file_trust.h"
#include "test_support.h"

namespace {

using testing_support::N;

TEST(GiveInheritedAccess, ResetsAFolderAndNamesTheCallThatRefused) {
  testing_support::TempDir dir;
  EXPECT_TRUE(GiveInheritedAccess(N(dir.path())));

  // The error is the one the call returned, not whatever the thread last set.
  ::SetLastError(ERROR_INVALID_FUNCTION);
  const SystemResult missing = GiveInheritedAccess(N(dir.path() / "missing"));
  EXPECT_STREQ(missing.what(), "SetNamedSecurityInfoW");
  EXPECT_EQ(missing.error(), static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
