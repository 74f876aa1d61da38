// The update-deferral dialog and the notice window, driven in-process: the dialog runs on its own
// thread as the install worker runs it, and the test thread acts as the person in front of it.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// The update-deferral dialog over the given processes, on its own thread.
class DeferralRun : public DialogThread {
 public:
  explicit DeferralRun(FakeProcesses& processes)
      : DialogThread([&processes] { return CExcusemeDlg(processes).DoModal(IDD_EXCUSEME); }, L"需要更新", IDOK) {}
};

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
  struct Case {
    const wchar_t* minutes;
    bool ends_at_next_tick;
  } cases[] = {{L"0", true}, {L"", true}, {L"10", false}, {L"99999999999", false}};
  for (const Case& c : cases) {
    FakeProcesses processes;
    DeferralRun run(processes);
    ASSERT_NE(run.window(), nullptr);
    SetMinutes(run.window(), c.minutes);
    ASSERT_TRUE(robot::Click(run.window(), IDCANCEL));
    if (c.ends_at_next_tick) {
      EXPECT_TRUE(robot::WaitUntil([&] { return run.ended(); }, 1000)) << "'" << c.minutes << "'";
      EXPECT_EQ(run.result(), IDOK);
    } else {
      EXPECT_TRUE(robot::WaitUntil([&] { return !::IsWindowVisible(run.window()); }, 1000));
      ::Sleep(500);
      EXPECT_FALSE(run.ended()) << "ten minutes are not over";
    }
  }
}

TEST(UpdateDeferral, CloseBoxDoesNothing) {
  FakeProcesses processes;
  DeferralRun run(processes);
  ASSERT_NE(run.window(), nullptr);
  ASSERT_TRUE(robot::Close(run.window()));
  ::SendMessageW(run.window(), WM_SYSCOMMAND, SC_CLOSE, 0);  // Alt+F4
  ::Sleep(500);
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
