// The update-deferral dialog and the notice window, driven in-process: the dialog runs on its own
// thread as the install worker runs it, and the test thread acts as the person in front of it.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dialog_thread.h"
#include "dialogs/excuseme_dlg.h"
#include "dialogs/note_dlg.h"
#include "res/resource.h"
#include "robot.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
const fs::path kScreenshots = fs::path(VANTOR_SCREENSHOT_DIR);
const fs::path kStandIn = testing_support::TreePath(VANTOR_STANDIN_EXE);

// Stands in for the machine's processes: "update.exe" runs until it is killed.
class FakeProcesses : public ProcessOps {
 public:
  std::atomic<bool> update_running{false};
  std::atomic<int> kills{0};

  bool IsProcessRunning(const std::string& name) override { return name == "update.exe" && update_running; }
  void KillProcessesByName(const std::string& name) override {
    if (name == "update.exe") {
      update_running = false;
      ++kills;
    }
  }
};

// Stands in for the wall clock: the time stays where the test puts it.
class FakeClock : public DeferralClock {
 public:
  std::atomic<std::int64_t> now{1700000000};  // some day in November 2023

  std::int64_t Now() override { return now; }
};

// The update-deferral dialog over the given processes and clock, on its own thread.
class DeferralRun : public DialogThread {
 public:
  explicit DeferralRun(FakeProcesses& processes, DeferralClock& clock = SystemClock())
      : DialogThread([&processes, &clock] { return CExcusemeDlg(processes, clock).DoModal(IDD_EXCUSEME); },
                     L"需要更新", IDOK) {}
};

// Whether the dialog went through a whole timer tick that began after this call, without ending:
// the fake "update.exe" is started and a tick ends it, twice. The first of those ticks may have begun
// before the call, and read the clock before the caller moved it; the second began after the first
// was over. A tick that ends the dialog returns before it looks at the processes, and no tick follows.
bool WaitsThroughATick(FakeProcesses& processes) {
  for (int round = 0; round < 2; ++round) {
    processes.update_running = true;
    if (!robot::WaitUntil([&] { return !processes.update_running; }, 5000)) return false;
  }
  return true;
}

void SetMinutes(HWND dialog, const wchar_t* text) { ::SetDlgItemTextW(dialog, IDC_MINUTES, text); }

TEST(UpdateDeferral, ShowsItsTextsAndStartsAtTenMinutes) {
  FakeProcesses processes;
  DeferralRun run(processes);
  HWND w = run.window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(robot::ControlText(w, IDC_MINUTES), L"10");
  EXPECT_EQ(robot::ControlText(w, IDOK), L"立即更新");
  EXPECT_EQ(robot::ControlText(w, IDCANCEL), L"推迟");
  fs::create_directories(kScreenshots);
  ::Sleep(300);
  EXPECT_TRUE(robot::ScreenshotWindow(w, kScreenshots / "update-deferral.png"));
  ASSERT_TRUE(robot::Click(w, IDOK));
  EXPECT_TRUE(robot::WaitUntil([&] { return run.ended(); }, 5000));
  EXPECT_EQ(run.result(), IDOK);
}

TEST(UpdateDeferral, MinutesAreCappedAt120WithinATimerPeriod) {
  FakeProcesses processes;
  DeferralRun run(processes);
  ASSERT_NE(run.window(), nullptr);
  // A number too large for an int is more than 120 too, not 0.
  for (const wchar_t* typed : {L"500", L"99999999999"}) {
    SetMinutes(run.window(), typed);
    EXPECT_TRUE(robot::WaitUntil([&] { return robot::ControlText(run.window(), IDC_MINUTES) == L"120"; }, 1000))
        << "a few timer periods at most after " << typed;
  }
}

TEST(UpdateDeferral, PostponingHidesAndWaitsForTheDeadline) {
  // On a clock that moves only when the test moves it: the dialog waits, hidden, through ticks at the
  // time of "推迟" and one second before the deadline, and ends at the first tick at the deadline. A
  // number too large for an int waits the longest time, not none.
  struct Case {
    const wchar_t* minutes;
    std::int64_t seconds;  // from "推迟" to the deadline
  } cases[] = {{L"0", 0}, {L"", 0}, {L"1", 60}, {L"99999999999", CExcusemeDlg::kMaxMinutes * 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.minutes << "'");
    FakeProcesses processes;
    FakeClock clock;
    DeferralRun run(processes, clock);
    ASSERT_NE(run.window(), nullptr);
    SetMinutes(run.window(), c.minutes);
    const std::int64_t pressed = clock.now;
    ASSERT_TRUE(robot::Click(run.window(), IDCANCEL));
    if (c.seconds > 0) {
      ASSERT_TRUE(robot::WaitUntil([&] { return !::IsWindowVisible(run.window()); }, 1000));
      for (std::int64_t before : {pressed, pressed + c.seconds - 1}) {
        clock.now = before;
        EXPECT_TRUE(WaitsThroughATick(processes)) << "ended " << before - pressed << " s after \"推迟\"";
        EXPECT_FALSE(::IsWindowVisible(run.window()));
      }
      clock.now = pressed + c.seconds;
    }
    EXPECT_TRUE(robot::WaitUntil([&] { return run.ended(); }, 5000)) << "still waits at the deadline";
    EXPECT_EQ(run.result(), IDOK);
  }
}

TEST(UpdateDeferral, CloseBoxDoesNothing) {
  FakeProcesses processes;
  DeferralRun run(processes);
  ASSERT_NE(run.window(), nullptr);
  ASSERT_TRUE(robot::Close(run.window()));
  ::SendMessageW(run.window(), WM_SYSCOMMAND, SC_CLOSE, 0);  // Alt+F4
  // A timer message comes only when no posted one waits: a tick after these saw all they led to.
  EXPECT_TRUE(WaitsThroughATick(processes));
  EXPECT_FALSE(run.ended());
  EXPECT_TRUE(::IsWindowVisible(run.window()));
}

TEST(UpdateDeferral, UpdateProgramIsEndedWhileItWaits) {
  FakeProcesses processes;
  DeferralRun run(processes);
  ASSERT_NE(run.window(), nullptr);
  processes.update_running = true;
  EXPECT_TRUE(robot::WaitUntil([&] { return !processes.update_running; }, 1000)) << "visible";

  SetMinutes(run.window(), L"10");
  ASSERT_TRUE(robot::Click(run.window(), IDCANCEL));
  ASSERT_TRUE(robot::WaitUntil([&] { return !::IsWindowVisible(run.window()); }, 1000));
  processes.update_running = true;
  EXPECT_TRUE(robot::WaitUntil([&] { return !processes.update_running; }, 1000)) << "hidden";
  EXPECT_EQ(processes.kills, 2);
}

TEST(UpdateDeferral, EndsTheRealUpdateProgram) {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  fs::path folder = fs::path(temp);
  DialogThread run([] { return CExcusemeDlg().DoModal(IDD_EXCUSEME); }, L"需要更新", IDOK);  // real processes
  HWND w = run.window();
  ASSERT_NE(w, nullptr);
  fs::copy_file(kStandIn, folder / L"update.exe", fs::copy_options::overwrite_existing);
  robot::Process update = robot::Process::Start((folder / L"update.exe").wstring(), L"");
  ASSERT_TRUE(update.valid());
  EXPECT_TRUE(update.Wait(3000)) << "update.exe still runs while the dialog waits";
  robot::Click(w, IDOK);
  EXPECT_TRUE(robot::WaitUntil([&] { return run.ended(); }, 5000));
}

TEST(UpdateDeferral, EndedFromAnotherThreadWhileItWaits) {
  // A confirmed cancel of the installation ends the dialog from the wizard's thread: at once,
  // visible or postponed, and also when asked before its window came up.
  for (bool postponed : {false, true}) {
    FakeProcesses processes;
    CExcusemeDlg dialog(processes);
    DialogThread run([&dialog] { return dialog.DoModal(IDD_EXCUSEME); }, L"需要更新", IDOK);
    ASSERT_NE(run.window(), nullptr);
    if (postponed) {
      SetMinutes(run.window(), L"10");
      ASSERT_TRUE(robot::Click(run.window(), IDCANCEL));
      ASSERT_TRUE(robot::WaitUntil([&] { return !::IsWindowVisible(run.window()); }, 1000));
    }
    dialog.PostEnd(IDABORT);
    EXPECT_TRUE(robot::WaitUntil([&] { return run.ended(); }, 1000)) << "postponed " << postponed;
    EXPECT_EQ(run.result(), IDABORT);
  }
  FakeProcesses processes;
  CExcusemeDlg early(processes);
  early.PostEnd(IDABORT);
  EXPECT_EQ(early.DoModal(IDD_EXCUSEME), IDABORT);
}

TEST(NoticeWindow, ShowsTheTemplateLineOrItsText) {
  struct Case {
    std::string text;
    std::wstring shown;
  } cases[] = {{"", L"安装程序正在初始化..."}, {"请稍候", L"请稍候"}};
  for (const Case& c : cases) {
    CNoteDlg note;
    note.m_strText = c.text;
    ASSERT_TRUE(note.Create(IDD_NOTE));
    EXPECT_TRUE(::IsWindowVisible(note.hwnd()));
    EXPECT_EQ(robot::ControlText(note.hwnd(), IDC_NOTE_TEXT), c.shown);
    if (c.text.empty()) {
      ::UpdateWindow(note.hwnd());
      fs::create_directories(kScreenshots);
      EXPECT_TRUE(robot::ScreenshotWindow(note.hwnd(), kScreenshots / "notice.png"));
    }
  }
  // Deleting the object closed the windows.
  EXPECT_EQ(robot::FindTopWindow(L"", ::GetCurrentProcessId(), 0, robot::Visibility::kVisible), nullptr);
}

}  // namespace
