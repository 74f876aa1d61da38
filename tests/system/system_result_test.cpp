// What a call into the system did, as the record shows it: a failure always names what failed, and
// its error is written as the system gives it (an HRESULT in hex).
#include <gtest/gtest.h>

#include <string>

#include "system/system_result.h"

namespace {

TEST(SystemResult, DoneIsOkAndNamesNothing) {
  const SystemResult done = SystemResult::Done();
  EXPECT_TRUE(done.ok());
  EXPECT_TRUE(done);
  EXPECT_STREQ(done.what(), "");
  EXPECT_EQ(done.error(), 0ul);
  EXPECT_EQ(done.Describe(), "done");
}

TEST(SystemResult, AFailureNamesWhatFailedAndItsError) {
  struct Case {
    const char* what;
    unsigned long error;
    const char* named;  // what() gives
    const char* described;
  } cases[] = {
      {"RegSetValueExW", 5, "RegSetValueExW", "RegSetValueExW (error 5)"},
      {"the key's name has no UTF-16 form", 0, "the key's name has no UTF-16 form", "the key's name has no UTF-16 form"},
      {"IPersistFile::Save", 0x80070003ul, "IPersistFile::Save", "IPersistFile::Save (error 0x80070003)"},
      {"MoveFileExW", 0x7FFFFFFFul, "MoveFileExW", "MoveFileExW (error 2147483647)"},
      // Even without a name it is never taken for done.
      {nullptr, 2, "failed", "failed (error 2)"},
      {"", 0, "failed", "failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.described);
    const SystemResult failed = SystemResult::Failed(c.what, c.error);
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(failed);
    EXPECT_STREQ(failed.what(), c.named);
    EXPECT_EQ(failed.error(), c.error);
    EXPECT_EQ(failed.Describe(), c.described);
  }
}

}  // namespace
