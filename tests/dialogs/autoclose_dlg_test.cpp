// The close-running-programs dialog, driven in-process: it runs on its own thread as the install
// worker runs it, over a process table of the test's making, and the test thread plays the person.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "dialog_thread.h"
#include "dialogs/autoclose_dlg.h"
#include "fake_process_table.h"
#include "res/resource.h"
#include "robot.h"

namespace {

namespace fs = std::filesystem;
const fs::path kScreenshots = fs::path(VANTOR_SCREENSHOT_DIR);

// The close-running-programs dialog over a fake table, on its own thread.
class AutoCloseRun : public DialogThread {
 public:
  AutoCloseRun(FakeProcessTable& table, const ProcessList& list)
      : DialogThread(
            [&table, list] {
              ProcessScanner scanner(table);
              cautoclosedlg dialog(scanner);
              dialog.m_processes = list;
              return dialog.DoModal(IDD_AUTOCLOSE);
            },
            L"CA客户端安装/升级需要关闭如下程序", IDC_AUTO_CLOSE) {}
};

// The markers HandledWhatWasPosted posts: WM_NULL with this wParam, and its own number in lParam.
constexpr WPARAM kMarker = 0x56414E54;
LPARAM g_markers_posted = 0;
// The number of the last marker the dialog's thread took from its queue.
std::atomic<LPARAM> g_marker_taken{0};

LRESULT CALLBACK NoteMarkerTaken(int code, WPARAM removed, LPARAM message) {
  const MSG* taken = reinterpret_cast<const MSG*>(message);
  if (code == HC_ACTION && removed == PM_REMOVE && taken->message == WM_NULL && taken->wParam == kMarker) {
    g_marker_taken = taken->lParam;
  }
  return ::CallNextHookEx(nullptr, code, removed, message);
}

// Waits until the dialog's thread has handled what was posted to it before the call, and what that
// handling posted in turn (the close box's default posts the close command); false when the dialog
// ended first. A thread takes what is posted to it in order, and the dialog's loop handles each
// message before it takes the next, so a marker posted after them is taken only once they are done:
// a hook on that thread sees it taken. A second marker, posted then, comes after what they posted.
bool HandledWhatWasPosted(const AutoCloseRun& run) {
  HWND window = run.window();
  HHOOK hook = ::SetWindowsHookExW(WH_GETMESSAGE, NoteMarkerTaken, nullptr, ::GetWindowThreadProcessId(window, nullptr));
  if (!hook) return false;
  bool handled = true;
  for (int round = 0; round < 2 && handled; ++round) {
    const LPARAM marker = ++g_markers_posted;
    handled = ::PostMessageW(window, WM_NULL, kMarker, marker) &&
              robot::WaitUntil([&] { return g_marker_taken == marker || run.ended(); }, 10000) &&
              g_marker_taken == marker;
  }
  ::UnhookWindowsHookEx(hook);
  return handled;
}

TEST(AutoCloseDialog, ListsSortedAndAutoCloseEndsEveryListedProgram) {
  FakeProcessTable table;
  table.Add(1, "c:\\z.exe").end_delay_ms = 300;  // they take a while to end once terminated
  table.Add(2, "c:\\a.exe").end_delay_ms = 700;
  table.Add(3, "c:\\keep.exe");
  AutoCloseRun run(table, {table.EntryOf(1), table.EntryOf(2)});
  ASSERT_NE(run.window(), nullptr);
  EXPECT_EQ(robot::ListBoxItems(run.window(), IDC_PROGRAM_LIST), (std::vector<std::wstring>{L"c:\\a.exe", L"c:\\z.exe"}));
  EXPECT_EQ(robot::ControlText(run.window(), IDC_AUTO_CLOSE), L"自动关闭");
  fs::create_directories(kScreenshots);
  EXPECT_TRUE(robot::WaitForPainting(run.window()));
  EXPECT_TRUE(robot::ScreenshotWindow(run.window(), kScreenshots / "close-programs.png"));
  ASSERT_TRUE(robot::Click(run.window(), IDC_AUTO_CLOSE));
  EXPECT_TRUE(robot::WaitUntil([&] { return run.ended(); }, 5000));
  EXPECT_EQ(run.result(), IDOK);
  EXPECT_EQ(table.Terminated(), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_TRUE(table.Find(1) == nullptr && table.Find(2) == nullptr) << "the dialog ended before the programs did";
  EXPECT_LT(table.now_ms, 700 + kEndPollMs);
}

TEST(AutoCloseDialog, CloseBoxTerminatesButStaysEscapeDoesNothing) {
  FakeProcessTable table;
  table.Add(1, "c:\\z.exe");
  AutoCloseRun run(table, {table.EntryOf(1)});
  ASSERT_NE(run.window(), nullptr);
  ::PostMessageW(run.window(), WM_KEYDOWN, VK_ESCAPE, 1);
  ASSERT_TRUE(HandledWhatWasPosted(run)) << "Escape ended the dialog";
  EXPECT_FALSE(run.ended());
  EXPECT_TRUE(table.Terminated().empty()) << "Escape terminates nothing";

  ASSERT_TRUE(robot::Close(run.window()));
  ASSERT_TRUE(HandledWhatWasPosted(run)) << "the close box ended the dialog";
  EXPECT_FALSE(run.ended()) << "the close box leaves the dialog open";
  EXPECT_EQ(table.Terminated(), std::vector<std::uint32_t>{1}) << "the close box terminates the listed program";
  EXPECT_EQ(robot::ListBoxItems(run.window(), IDC_PROGRAM_LIST), std::vector<std::wstring>{L"c:\\z.exe"});
}

TEST(AutoCloseDialog, OnlyTheListedProgramsAreEverTerminated) {
  FakeProcessTable table;
  table.Add(7, "c:\\suite\\a.exe");
  table.Add(8, "c:\\suite\\b.exe");
  table.Add(9, "c:\\suite\\c.exe");
  table.Add(10, "c:\\suite\\setup.exe");
  table.self.id = 10;  // a list that names the setup program itself
  ProcessList listed = {{"c:\\suite\\gone.exe", 6, 1}, table.EntryOf(7), table.EntryOf(8), table.EntryOf(9),
                        table.EntryOf(10)};
  // After the scan, 7 and 9 end and their ids go to later processes: another program, and the same
  // program started again.
  table.Reuse(7, "c:\\other\\innocent.exe");
  table.Reuse(9, "c:\\suite\\c.exe");
  AutoCloseRun run(table, listed);
  ASSERT_NE(run.window(), nullptr);
  ASSERT_TRUE(robot::Click(run.window(), IDC_AUTO_CLOSE));
  EXPECT_TRUE(robot::WaitUntil([&] { return run.ended(); }, 5000));
  EXPECT_EQ(table.Terminated(), std::vector<std::uint32_t>{8}) << "an ended program does not stop the others";
}

}  // namespace
