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

// The box is answered by its handle: a caption that does not read back as it was given (here a
// lead byte without its trail byte) does not keep it waiting.
TEST(MessageBoxAnsweringItself, ACaptionThatReadsBackOtherwiseIsStillAnswered) {
  HWND window = ::CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                  nullptr);
  ASSERT_NE(window, nullptr);
  for (HWND owner : {static_cast<HWND>(nullptr), window}) {
    SCOPED_TRACE(owner ? "with an owner" : "on top");
    bool answered_itself = false;
    EXPECT_EQ(win32::MessageBoxAnsweringItself(owner, "text", "caption \x81", MB_YESNO, 300, IDYES, &answered_itself),
              IDYES);
    EXPECT_TRUE(answered_itself);
  }
  ::DestroyWindow(window);
}

// A person who presses "No" in the box with this caption once it shows, after waiting `first_ms`.
class PersonPressingNo {
 public:
  PersonPressingNo(const char* caption, DWORD first_ms)
      : person_([this, caption, first_ms] {
          ::Sleep(first_ms);
          while (!done_) {
            if (HWND box = ::FindWindowA("#32770", caption)) {
              ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
              return;
            }
            ::Sleep(20);
          }
        }) {}
  ~PersonPressingNo() {
    done_ = true;
    person_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread person_;
};

// The person presses "No" long before the box would answer "Yes" itself.
TEST(MessageBoxAnsweringItself, APersonsAnswerStands) {
  const char* caption = "a person is there";
  PersonPressingNo person(caption, 0);
  bool answered_itself = true;
  EXPECT_EQ(win32::MessageBoxAnsweringItself(nullptr, "answer me", caption, MB_YESNO, 120000, IDYES, &answered_itself),
            IDNO);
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
  PersonPressingNo person(caption, 1500);  // past the first box's time
  bool answered_itself = true;
  EXPECT_EQ(win32::MessageBoxAnsweringItself(nullptr, "only a person", caption, MB_YESNO, 0, IDYES, &answered_itself),
            IDNO);
  EXPECT_FALSE(answered_itself);
}

}  // namespace
