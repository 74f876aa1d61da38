// A message box of an unattended run answers itself once its time is up, with the answer it was
// given, and tells whether it did; a person who answers first is not overruled.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "win32/message_box.h"

namespace {

struct SelfAnswerCase {
  const char* name;
  UINT type;
  int button;
};

class AnswersItself : public testing::TestWithParam<SelfAnswerCase> {};

TEST_P(AnswersItself, WithTheGivenButton) {
  const SelfAnswerCase& c = GetParam();
  bool answered_itself = false;
  const int answer = win32::MessageBoxAnsweringItself(nullptr, "nobody reads this", c.name, c.type, 300, c.button,
                                                      &answered_itself);
  EXPECT_EQ(answer, c.button);
  EXPECT_TRUE(answered_itself);
}

INSTANTIATE_TEST_SUITE_P(Boxes, AnswersItself,
                         testing::Values(SelfAnswerCase{"YesNo", MB_YESNO | MB_ICONQUESTION, IDYES},
                                         SelfAnswerCase{"Ok", MB_OK | MB_ICONERROR, IDOK},
                                         SelfAnswerCase{"OkCancel", MB_OKCANCEL, IDOK}),
                         [](const testing::TestParamInfo<SelfAnswerCase>& info) { return std::string(info.param.name); });

// The person presses "No" long before the box would answer "Yes" itself.
TEST(MessageBoxAnsweringItself, APersonsAnswerStands) {
  const char* caption = "a person is there";
  std::atomic<bool> done{false};
  std::thread person([&] {
    while (!done) {
      if (HWND box = ::FindWindowA("#32770", caption)) {
        ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
        return;
      }
      ::Sleep(20);
    }
  });
  bool answered_itself = true;
  const int answer = win32::MessageBoxAnsweringItself(nullptr, "answer me", caption, MB_YESNO, 120000, IDYES,
                                                      &answered_itself);
  done = true;
  person.join();
  EXPECT_EQ(answer, IDNO);
  EXPECT_FALSE(answered_itself);
}

// Without a time the box waits for its person, and a later box on the same thread is not answered
// by an earlier box's timer.
TEST(MessageBoxAnsweringItself, NoTimeMeansNoSelfAnswer) {
  {
    bool first = false;
    EXPECT_EQ(win32::MessageBoxAnsweringItself(nullptr, "first", "first box", MB_OK, 200, IDOK, &first), IDOK);
    EXPECT_TRUE(first);
  }
  const char* caption = "waits for its person";
  std::atomic<bool> done{false};
  std::thread person([&] {
    ::Sleep(1500);  // past the first box's time
    while (!done) {
      if (HWND box = ::FindWindowA("#32770", caption)) {
        ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
        return;
      }
      ::Sleep(20);
    }
  });
  bool answered_itself = true;
  const int answer =
      win32::MessageBoxAnsweringItself(nullptr, "only a person", caption, MB_YESNO, 0, IDYES, &answered_itself);
  done = true;
  person.join();
  EXPECT_EQ(answer, IDNO);
  EXPECT_FALSE(answered_itself);
}

}  // namespace
