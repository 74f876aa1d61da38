// The machine-wide lock: what counts as another copy holding it, and what an ordinary user can make
// at its name without stopping an installation. Wine has one session only, so "any session" shows
// here as the global name; what Wine cannot show is an ordinary user's token (every Wine process may
// name the Administrators group as owner), so the objects such a user could make are made here with
// the owner and access that user's would have.
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "win32/machine_lock.h"
#include "win32/owners.h"

namespace {

using win32::MachineLockState;

constexpr char kName[] = "VANTORLOCKTEST";

// A mutex at the lock's global name with the given security ("" for none at all).
win32::UniqueHandle MutexWith(const char* security) {
  PSECURITY_DESCRIPTOR made = nullptr;
  if (*security) {
    EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorA(security, SDDL_REVISION_1, &made, nullptr));
  }
  win32::UniqueLocalMemory free_later(made);
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, made, FALSE};
  win32::UniqueHandle mutex(
      ::CreateMutexA(*security ? &attributes : nullptr, FALSE, win32::MachineLockMutexName(kName).c_str()));
  EXPECT_TRUE(mutex);
  return mutex;
}

TEST(MachineLock, WhatStandsAtItsNameBeforehand) {
  const struct Case {
    const char* what;
    std::function<win32::UniqueHandle()> make;
    MachineLockState state;
    bool mutex_held;      // the lock holds the global mutex itself
    const char* in_note;  // what the record is told; "" for nothing
  } cases[] = {
      {"nothing", [] { return win32::UniqueHandle(); }, MachineLockState::kHeld, true, ""},
      {"another copy's mutex", [] { return MutexWith("O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)"); },
       MachineLockState::kAnotherCopy, false, ""},
      {"a mutex SYSTEM made", [] { return MutexWith("O:SYD:P(A;;GA;;;SY)(A;;GA;;;BA)"); },
       MachineLockState::kAnotherCopy, false, ""},
      {"a user's mutex open to everyone", [] { return MutexWith("O:WDD:(A;;GA;;;WD)"); }, MachineLockState::kHeld,
       false, "is not an administrator's: it does not count"},
      {"a mutex without an owner", [] { return MutexWith(""); }, MachineLockState::kHeld, false,
       "is not an administrator's: it does not count"},
      {"an event at the name", [] {
         return win32::UniqueHandle(::CreateEventA(nullptr, TRUE, FALSE, win32::MachineLockMutexName(kName).c_str()));
       },
       MachineLockState::kHeld, false, "is not a copy of this program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    win32::UniqueHandle before = c.make();
    const win32::MachineLock lock = win32::TakeMachineLock(kName);
    EXPECT_EQ(lock.state, c.state);
    EXPECT_EQ(static_cast<bool>(lock.mutex), c.mutex_held);
    if (*c.in_note) {
      EXPECT_NE(lock.note.find(c.in_note), std::string::npos) << lock.note;
    } else {
      EXPECT_EQ(lock.note, "");
    }
    if (c.state == MachineLockState::kHeld) {
      // Whatever was at the name, a second copy now finds the lock taken.
      EXPECT_EQ(win32::TakeMachineLock(kName).state, MachineLockState::kAnotherCopy);
    }
  }
}

// Two copies that both found the name taken by a user's object still exclude each other, through
// the file only administrators can make; the file goes with the lock.
TEST(MachineLock, TheFileStandsInWhenTheNameIsTaken) {
  const std::string file = win32::MachineLockFilePath(kName);
  ASSERT_NE(file, "");
  EXPECT_EQ(file.rfind("C:\\windows\\", 0), 0u) << file;
  win32::UniqueHandle squatter = MutexWith("");
  {
    const win32::MachineLock first = win32::TakeMachineLock(kName);
    ASSERT_EQ(first.state, MachineLockState::kHeld);
    EXPECT_TRUE(first.file);
    EXPECT_NE(::GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(win32::TakeMachineLock(kName).state, MachineLockState::kAnotherCopy);
  }
  squatter.reset();
  const win32::MachineLock again = win32::TakeMachineLock(kName);
  EXPECT_EQ(again.state, MachineLockState::kHeld);
  EXPECT_TRUE(again.mutex);
}

// The file stays where it is between runs: a run that was killed leaves it held by nobody, and a
// program that opens it for its attributes alone (which every user may, through the folder) can
// neither keep the next run from holding it nor let two runs hold it at once.
TEST(MachineLock, TheFileStaysAndNothingOutsideCanDisableIt) {
  const std::string file = win32::MachineLockFilePath(kName);
  {
    win32::UniqueFile left(::CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(left);
  }
  win32::UniqueFile looker;
  {
    const win32::MachineLock lock = win32::TakeMachineLock(kName);
    EXPECT_EQ(lock.state, MachineLockState::kHeld);
    EXPECT_TRUE(lock.file);
    looker.reset(::CreateFileA(file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(looker);
  }
  EXPECT_NE(::GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES) << "the file stays";
  {
    const win32::MachineLock lock = win32::TakeMachineLock(kName);
    EXPECT_EQ(lock.state, MachineLockState::kHeld);
    EXPECT_TRUE(lock.file) << lock.note;
    // The mutex aside, the file alone still keeps a second copy out.
    win32::UniqueFile second(::CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0,
                                           nullptr));
    EXPECT_FALSE(second);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
}

}  // namespace
