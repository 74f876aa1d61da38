// The notification-area sweep under Wine, played to windows of the test's own that record the mouse
// moves they get: where the sweep goes, what it leaves out, and that a hung window does not hold it.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#include "system/tray.h"
#include "win32/owners.h"

namespace {

using Point = std::pair<int, int>;

// What a window of the test saw, and how long it takes over each mouse move.
struct Moves {
  std::vector<Point> points;
  DWORD stall_ms = 0;
};

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_MOUSEMOVE) {
    if (auto* moves = reinterpret_cast<Moves*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      moves->points.emplace_back(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
      if (moves->stall_ms) Sleep(moves->stall_ms);
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Registers class_name (local to the test) for recording windows.
void RegisterRecordingClass(const wchar_t* class_name) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = RecordingProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = class_name;
  if (!RegisterClassW(&wc)) {
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  }
}

// A hidden window whose client area is width x height (a popup without frame), or a child of
// parent, recording into moves.
win32::UniqueWindow MakeWindow(const wchar_t* class_name, int width, int height, Moves* moves, HWND parent = nullptr) {
  RegisterRecordingClass(class_name);
  HWND window = CreateWindowExW(0, class_name, L"", parent ? WS_CHILD : WS_POPUP, 0, 0, width, height, parent, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  EXPECT_NE(window, nullptr);
  if (window && moves) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(moves));
  return win32::UniqueWindow(window);
}

// Every point of a width x height client area the sweep visits, in its order: column by column.
std::vector<Point> ColumnOrder(int width, int height) {
  std::vector<Point> points;
  for (int x = 1; x <= width - 2; ++x) {
    for (int y = 1; y <= height - 1; ++y) points.emplace_back(x, y);
  }
  return points;
}

TEST(SweepTrayToolbar, VisitsTheInnerColumnsOfSmallToolbarsOnly) {
  struct Row {
    int width;
    int height;
    std::vector<Point> expected;
  } rows[] = {
      {3, 2, {{1, 1}}},
      {2, 10, {}},
      {3, 1, {}},
      {6, 4, ColumnOrder(6, 4)},
      {500, 500, ColumnOrder(500, 500)},
      {501, 3, {}},
      {3, 501, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
    Moves moves;
    win32::UniqueWindow toolbar = MakeWindow(L"VantorSweepTest", row.width, row.height, &moves);
    RECT client = {};
    ASSERT_TRUE(GetClientRect(toolbar.get(), &client));
    ASSERT_EQ(client.right, row.width);
    ASSERT_EQ(client.bottom, row.height);
    SweepTrayToolbar(toolbar.get());
    EXPECT_EQ(moves.points.size(), row.expected.size());
    EXPECT_TRUE(moves.points == row.expected) << "not the points in column order";
  }
}

// A toolbar of another thread that stalls on its first mouse move: the sweep gives up on it after the
// message's time instead of waiting, and sends nothing more.
TEST(SweepTrayToolbar, LeavesAToolbarThatDoesNotAnswerInTime) {
  Moves moves;
  moves.stall_ms = 2000;
  std::atomic<HWND> toolbar{nullptr};
  std::atomic<DWORD> thread_id{0};
  std::thread owner([&] {
    win32::UniqueWindow window = MakeWindow(L"VantorStallTest", 6, 4, &moves);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, for WM_QUIT
    thread_id = GetCurrentThreadId();
    toolbar = window.get();
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  });
  while (!toolbar) Sleep(10);

  const ULONGLONG start = GetTickCount64();
  SweepTrayToolbar(toolbar);
  const ULONGLONG took = GetTickCount64() - start;
  PostThreadMessageW(thread_id, WM_QUIT, 0, 0);
  owner.join();
  EXPECT_LT(took, 1000u) << "the sweep waited for the stalled toolbar";
  EXPECT_EQ(moves.points.size(), 1u);
}

// A notification area whose first toolbar belongs to a thread that stalls: the sweep leaves that one
// after the message's time and still sweeps the pager's toolbar.
TEST(RefreshTrayIcons, GoesOnPastAToolbarThatDoesNotAnswer) {
  Moves stalled, in_pager;
  stalled.stall_ms = 2000;
  win32::UniqueWindow taskbar = MakeWindow(L"VantorTaskbarTest", 400, 40, nullptr);
  win32::UniqueWindow notify = MakeWindow(L"TrayNotifyWnd", 200, 40, nullptr, taskbar.get());
  std::atomic<HWND> first{nullptr};
  std::atomic<DWORD> thread_id{0};
  std::atomic<bool> done{false};
  std::thread owner([&] {
    {
      win32::UniqueWindow window = MakeWindow(L"ToolbarWindow32", 4, 3, &stalled, notify.get());
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
      thread_id = GetCurrentThreadId();
      first = window.get();
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    }
    done = true;
  });
  // A child of another thread's window sends its parent messages as it comes and goes: this thread
  // answers them while it waits.
  auto pump_until = [](auto ready) {
    while (!ready()) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      Sleep(10);
    }
  };
  pump_until([&] { return first.load() != nullptr; });
  win32::UniqueWindow pager = MakeWindow(L"SysPager", 100, 40, nullptr, notify.get());
  win32::UniqueWindow pager_toolbar = MakeWindow(L"ToolbarWindow32", 5, 3, &in_pager, pager.get());
  ASSERT_EQ(FindWindowExW(notify.get(), nullptr, L"ToolbarWindow32", nullptr), first.load());

  RefreshTrayIconsBelow(taskbar.get());
  PostThreadMessageW(thread_id, WM_QUIT, 0, 0);
  pump_until([&] { return done.load(); });
  owner.join();
  EXPECT_EQ(stalled.points.size(), 1u);
  EXPECT_EQ(in_pager.points, ColumnOrder(5, 3)) << "the pager's toolbar was not swept";
}

// The path to the toolbars below a taskbar of the test's making: the first toolbar of the
// notification area and the first of its pager are swept, nothing else; missing windows are skipped.
TEST(RefreshTrayIcons, SweepsTheFirstToolbarOfTheNotificationAreaAndOfItsPager) {
  struct Row {
    const char* what;
    bool notify;         // the taskbar has a notification area
    bool notify_toolbar;  // which has a toolbar
    bool pager;           // and a pager
    bool pager_toolbar;   // which has a toolbar
  } rows[] = {
      {"everything", true, true, true, true},
      {"no_pager", true, true, false, false},
      {"empty_pager", true, true, true, false},
      {"pager_only", true, false, true, true},
      {"no_notification_area", false, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Moves on_taskbar, first, second, in_pager, second_in_pager;
    win32::UniqueWindow taskbar = MakeWindow(L"VantorTaskbarTest", 400, 40, nullptr);
    // A toolbar right below the taskbar is not in the notification area.
    win32::UniqueWindow stray = MakeWindow(L"ToolbarWindow32", 4, 3, &on_taskbar, taskbar.get());
    win32::UniqueWindow notify, notify_toolbar, notify_second, pager, pager_toolbar, pager_second;
    if (row.notify) notify = MakeWindow(L"TrayNotifyWnd", 200, 40, nullptr, taskbar.get());
    if (row.notify_toolbar) notify_toolbar = MakeWindow(L"ToolbarWindow32", 4, 3, &first, notify.get());
    if (row.pager) pager = MakeWindow(L"SysPager", 100, 40, nullptr, notify.get());
    if (row.pager_toolbar) pager_toolbar = MakeWindow(L"ToolbarWindow32", 5, 3, &in_pager, pager.get());
    if (row.notify) notify_second = MakeWindow(L"ToolbarWindow32", 4, 3, &second, notify.get());
    if (row.pager) pager_second = MakeWindow(L"ToolbarWindow32", 4, 3, &second_in_pager, pager.get());

    RefreshTrayIconsBelow(taskbar.get());
    const std::size_t first_expected = row.notify_toolbar ? 4 : 0;
    const std::size_t pager_expected = row.pager_toolbar ? 6 : 0;
    EXPECT_EQ(first.points.size(), first_expected);
    EXPECT_EQ(in_pager.points.size(), pager_expected);
    // Without a first toolbar, the later one is the first and is swept in its place.
    EXPECT_EQ(second.points.size(), row.notify && !row.notify_toolbar ? 4u : 0u);
    EXPECT_EQ(second_in_pager.points.size(), row.pager && !row.pager_toolbar ? 4u : 0u);
    EXPECT_TRUE(on_taskbar.points.empty());
  }
}

}  // namespace
