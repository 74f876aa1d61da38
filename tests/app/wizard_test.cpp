// VantorSetup.exe as a person sees and drives it: a robot in the same Wine desktop starts it, reads
// its windows and clicks its buttons. Each test runs in a fresh Wine prefix (one CTest entry each).
#include <windows.h>

#include <sddl.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/exit_codes.h"
#include "res/resource.h"
#include "robot.h"
#include "journal.h"
#include "programs_under_test.h"
#include "test_support.h"
#include "wizard_page.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadText;
using testing_support::SetReadOnly;
using testing_support::TreePath;

using testing_support::ExitCode;
using testing_support::InstallFolder;
using testing_support::Screenshot;
using testing_support::Start;

const std::wstring kTitle = L"Zeva数字证书客户端软件 3.9 安装程序";
constexpr DWORD kShort = testing_support::kShortWait;
constexpr DWORD kLong = testing_support::kLongWait;

const std::wstring kSetup = TreePath(VANTOR_SETUP_EXE).wstring();
const std::wstring kSetupNo129 = TreePath(VANTOR_SETUP_NO129_EXE).wstring();
const std::wstring kSetupManyFiles = TreePath(VANTOR_SETUP_MANY_FILES_EXE).wstring();
const std::wstring kSetupV2 = TreePath(VANTOR_SETUP_V2_EXE).wstring();
const std::wstring kSetupMismatch = TreePath(VANTOR_SETUP_MISMATCH_EXE).wstring();
const fs::path kPlantedPackage = TreePath(VANTOR_PLANTED_PACKAGE_DIR);
const fs::path kZevaCoreV2 = TreePath(VANTOR_ZEVA_CORE_V2_DLL);
const fs::path kStandIn = TreePath(VANTOR_STANDIN_EXE);
const fs::path kScreenshots = fs::path(VANTOR_SCREENSHOT_DIR);

HWND Wizard(const robot::Process& p, robot::Visibility visibility = robot::Visibility::kAny, DWORD timeout = kShort) {
  return robot::FindTopWindow(kTitle, p.id(), timeout, visibility);
}

// Answers a message box of the program titled `caption`, checking its text; false when none came.
bool Answer(const robot::Process& p, HWND wizard, const std::wstring& caption, const std::wstring& text, int button) {
  HWND box = robot::FindDialog(caption, p.id(), kShort, wizard);
  if (!box) return false;
  EXPECT_EQ(robot::MessageText(box), text);
  if (!robot::Click(box, button)) return false;
  // Gone before the next question is looked for, so that it is not taken for the next one.
  return robot::WaitUntil([box] { return !::IsWindow(box) || !::IsWindowVisible(box); }, kShort);
}

bool OnPage(HWND wizard, int page) { return testing_support::OnWizardPage(wizard, page); }

std::string ProgramFiles() {
  char path[MAX_PATH] = {};
  ::SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

// Sets a string value of the machine or the user, as an administrator would with regedit.
void SetRegistryString(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  win32::UniqueRegKey opened;
  ASSERT_EQ(::RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, opened.put(), nullptr), ERROR_SUCCESS);
  ASSERT_EQ(::RegSetValueExW(opened.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

const std::wstring kCloseProgramsTitle = L"CA客户端安装/升级需要关闭如下程序";

// Starts the suite's CertHelper, which keeps the core library loaded, after a first installation
// (the installed_suite fixture's). Returns the helper.
robot::Process HoldTheCoreLibrary() {
  robot::Process helper = Start((InstallFolder() / "CertHelper.exe").wstring(), L"");
  EXPECT_NE(robot::FindTopWindow(L"CertHelper", helper.id(), kShort), nullptr);
  return helper;
}

// The lines of the run's record in the temporary folder, without their stamps.
std::vector<std::string> RecordLines() {
  std::string text = ReadText(testing_support::SetupRecordPath());
  std::vector<std::string> lines;
  static const std::regex stamp(R"(^(\xEF\xBB\xBF)?\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \+\d+\.\d{3} )");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    lines.push_back(std::regex_replace(line, stamp, ""));
    start = end + 2;
  }
  return lines;
}

std::size_t CountStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  std::size_t n = 0;
  for (const std::string& line : lines) n += line.compare(0, start.size(), start) == 0;
  return n;
}

// This run's lines of the record: from the last start line on, read once the run has ended.
std::vector<std::string> LastRunRecordLines() {
  std::vector<std::string> lines;
  for (const std::string& line : RecordLines()) {
    if (line.rfind("VantorSetup 3.9.8.4 started from ", 0) == 0) lines.clear();
    lines.push_back(line);
  }
  return lines;
}

TEST(Wizard, PagesAsAPersonSeesThem) {
  robot::Process p = Start(kSetupManyFiles, L"");
  HWND w = Wizard(p, robot::Visibility::kVisible);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(robot::TextOf(w), kTitle);

  // Welcome page.
  EXPECT_TRUE(robot::WaitUntil([&] { return OnPage(w, 0); }, kShort));
  EXPECT_EQ(robot::ControlText(w, IDC_TITLE), L"欢迎使用Zeva数字证书客户端软件");
  EXPECT_EQ(robot::ControlText(w, IDC_NOTICE),
            L"安装须知:\r\n安装本软件时，请不要将您的数字证书插入电脑USB接口中，并请确保已关闭相关程序！安装过程提示修改"
            L"注册表等，请点击“同意”或者“是”即可！（为了保证您正常安装，请您先关闭浏览器、上网助手、雅虎助手、杀毒软件等"
            L"拦截弹出窗口软件和所有应用程序。）");
  EXPECT_EQ(robot::ControlText(w, IDC_NOTE_RED), L"请注意:若360等软件拦截请点击允许");
  EXPECT_EQ(robot::ControlText(w, IDC_INSTALL), L"安装");
  EXPECT_EQ(robot::ControlText(w, IDC_CANCEL_FINISH), L"取消");
  EXPECT_TRUE(robot::IsControlVisible(w, IDC_BANNER));
  EXPECT_TRUE(robot::IsControlVisible(w, IDC_NOTE_RED));
  for (int hidden : {IDC_STATUS, IDC_PROGRESS, IDC_RUN_CLIENT, IDC_DESKTOP_SHORTCUT, IDC_BANNER_FRAME}) {
    EXPECT_FALSE(robot::IsControlVisible(w, hidden)) << hidden;
  }
  Screenshot(w, "wizard-welcome.png");
  // The red note is drawn in red.
  auto shot = robot::CaptureWindow(w);
  ASSERT_TRUE(shot.has_value());
  bool red = false;
  for (int y = shot->height * 85 / 100; y < shot->height && !red; ++y) {
    for (int x = 0; x < shot->width / 2 && !red; ++x) red = shot->Pixel(x, y) == 0xFF0000;
  }
  EXPECT_TRUE(red) << "no red pixel in the note's area";
  // The banner fills its frame, and its words are drawn over the picture (which has none): white in
  // the bands of the name and of the product, whatever size the banner is shown at.
  auto banner = robot::CaptureWindow(robot::Control(w, IDC_BANNER));
  ASSERT_TRUE(banner.has_value());
  RECT frame = {};
  ::GetClientRect(robot::Control(w, IDC_BANNER), &frame);
  EXPECT_EQ(banner->width, frame.right);
  EXPECT_EQ(banner->height, frame.bottom);
  auto white_in_band = [&](int top_of_314, int bottom_of_314) {
    int count = 0;
    for (int y = banner->height * top_of_314 / 314; y < banner->height * bottom_of_314 / 314; ++y) {
      for (int x = 0; x < banner->width; ++x) count += banner->Pixel(x, y) == 0xFFFFFF ? 1 : 0;
    }
    return count;
  };
  EXPECT_GT(white_in_band(22, 84), 0) << "no name in the banner";
  EXPECT_GT(white_in_band(262, 284), 0) << "no product in the banner";
  EXPECT_EQ(white_in_band(0, 22), 0) << "the banner's top is not its picture";

  // Installing page.
  ASSERT_TRUE(robot::Click(w, IDC_INSTALL));
  ASSERT_TRUE(robot::WaitUntil([&] { return OnPage(w, 1); }, kShort));
  EXPECT_FALSE(robot::IsControlVisible(w, IDC_INSTALL));
  EXPECT_FALSE(robot::IsControlVisible(w, IDC_BANNER));
  EXPECT_FALSE(robot::IsControlVisible(w, IDC_NOTICE));
  EXPECT_FALSE(robot::IsControlVisible(w, IDC_TITLE));
  EXPECT_EQ(robot::ProgressRange(w, IDC_PROGRESS), std::make_pair(0, 100));
  ASSERT_TRUE(robot::WaitUntil([&] { return robot::ProgressPos(w, IDC_PROGRESS) >= 5; }, kLong));
  Screenshot(w, "wizard-installing.png");
  // The status lines are on the screen while files keep coming, not only in the control: black text
  // inside the box (its border and scroll bar left out). The box repaints with every line, so a single
  // capture may fall between its erasing and its drawing; a person sees the lines, and so must a
  // look within a few seconds.
  auto shows_text = [&] {
    auto status = robot::CaptureWindow(robot::Control(w, IDC_STATUS));
    if (!status) return false;
    for (int y = 4; y < status->height - 4; ++y) {
      for (int x = 4; x < status->width - 24; ++x) {
        if (status->Pixel(x, y) == 0x000000) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(robot::WaitUntil(shows_text, 3000)) << "the status box shows no line";

  // Finished page.
  ASSERT_TRUE(robot::WaitUntil([&] { return OnPage(w, 2); }, kLong));
  EXPECT_EQ(robot::ControlText(w, IDC_TITLE), L"安装完成!");
  EXPECT_TRUE(robot::IsControlVisible(w, IDC_BANNER));
  EXPECT_TRUE(robot::IsControlVisible(w, IDC_RUN_CLIENT));
  EXPECT_EQ(robot::CheckState(w, IDC_RUN_CLIENT), BST_CHECKED);
  EXPECT_EQ(robot::ControlText(w, IDC_RUN_CLIENT), L"运行Zeva数字证书客户端软件");
  EXPECT_TRUE(robot::IsControlVisible(w, IDC_DESKTOP_SHORTCUT));
  EXPECT_EQ(robot::CheckState(w, IDC_DESKTOP_SHORTCUT), BST_CHECKED) << "first installation";
  EXPECT_EQ(robot::ControlText(w, IDC_DESKTOP_SHORTCUT), L"创建桌面快捷方式");
  EXPECT_FALSE(robot::IsControlVisible(w, IDC_STATUS));
  EXPECT_FALSE(robot::IsControlVisible(w, IDC_PROGRESS));
  EXPECT_EQ(robot::ProgressPos(w, IDC_PROGRESS), 100);
  Screenshot(w, "wizard-finished.png");

  ASSERT_TRUE(robot::Click(w, IDC_CANCEL_FINISH));
  EXPECT_EQ(ExitCode(p), static_cast<DWORD>(kExitFinished));
}

// The rows and columns of a control that hold ink (pixels darker than mid-grey), as it is shown.
struct Ink {
  int top = -1, bottom = -1, left = -1, right = -1;  // inclusive; -1 without any
  int width = 0, height = 0;                          // of the control
  int Height() const { return top < 0 ? 0 : bottom - top + 1; }
};

Ink InkOf(HWND control) {
  Ink ink;
  EXPECT_TRUE(robot::WaitForPainting(::GetAncestor(control, GA_ROOT)));
  const std::optional<robot::Image> shot = robot::CaptureWindow(control);
  if (!shot) return ink;
  ink.width = shot->width;
  ink.height = shot->height;
  for (int y = 0; y < shot->height; ++y) {
    for (int x = 0; x < shot->width; ++x) {
      const std::uint32_t p = shot->Pixel(x, y);
      if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) >= 3 * 128) continue;
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
      if (ink.left < 0 || x < ink.left) ink.left = x;
      if (x > ink.right) ink.right = x;
    }
  }
  return ink;
}

// The program declares itself DPI-aware, so Windows leaves the scaling of what it draws to it: on a
// screen of 150 % (144 DPI) the fonts it makes itself grow with the dialog, and every text stays
// whole inside its control.
TEST(Wizard, FontsGrowWithTheScreensDpi) {
  struct Seen {
    int dpi;
    SIZE client;
    Ink headline, note, welcome;
  };
  std::vector<Seen> seen;
  for (const DWORD dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    win32::UniqueRegKey desktop;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                desktop.put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExW(desktop.get(), L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi),
              ERROR_SUCCESS);
    robot::Process p = Start(kSetup, L"");
    HWND w = Wizard(p, robot::Visibility::kVisible);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(robot::WaitUntil([&] { return OnPage(w, 0); }, kShort));
    RECT client = {};
    ::GetClientRect(w, &client);
    Seen s{static_cast<int>(dpi), {client.right, client.bottom}, InkOf(robot::Control(w, IDC_TITLE)),
           InkOf(robot::Control(w, IDC_NOTE_RED)), {}};
    if (dpi == 144) Screenshot(w, "wizard-welcome-144dpi.png");
    for (const Ink* ink : {&s.headline, &s.note}) {
      // Whole: ink, and a blank row below it and a blank column after it inside its control (the
      // texts stand at its top left).
      ASSERT_GT(ink->Height(), 0);
      EXPECT_LT(ink->bottom, ink->height - 1) << ink->bottom << " of " << ink->height;
      EXPECT_LT(ink->right, ink->width - 1) << ink->right << " of " << ink->width;
    }
    seen.push_back(s);
    ASSERT_TRUE(robot::Click(w, IDC_CANCEL_FINISH));
    ASSERT_TRUE(Answer(p, w, L"提示", L"您确定要取消安装吗?", IDYES));
    EXPECT_EQ(ExitCode(p), static_cast<DWORD>(kExitCancelled));
  }
  ASSERT_EQ(seen.size(), 2u);
  const Seen& at96 = seen[0];
  const Seen& at144 = seen[1];
  // The dialog itself grows by half (its template is in dialog units of a font Windows scales)...
  EXPECT_NEAR(at144.client.cx, at96.client.cx * 3 / 2, at96.client.cx / 10);
  EXPECT_NEAR(at144.client.cy, at96.client.cy * 3 / 2, at96.client.cy / 10);
  // ...and so do the headline, in the font the wizard makes, and the note, in the dialog's own font.
  std::printf("client %ldx%ld -> %ldx%ld, headline %d -> %d px, note %d -> %d px\n", at96.client.cx, at96.client.cy,
              at144.client.cx, at144.client.cy, at96.headline.Height(), at144.headline.Height(), at96.note.Height(),
              at144.note.Height());
  EXPECT_GE(at96.headline.Height(), 6);
  EXPECT_GE(at144.headline.Height() * 4, at96.headline.Height() * 5) << at96.headline.Height() << " -> " << at144.headline.Height();
  EXPECT_GE(at144.note.Height() * 4, at96.note.Height() * 5) << at96.note.Height() << " -> " << at144.note.Height();
}

TEST(Wizard, InteractiveCommandLinesWaitForTheUser) {
  // Only the whole tail counts; these all leave the wizard on its welcome page: other switches, a
  // quoted switch, texts outside code page 936 and a tail near the longest command line Windows takes.
  const std::vector<std::wstring> tails = {L"",        L"-FIX",           L"-s ",          L"-s -fix",
                                           L"/s",      L"fix",            L"\"-s\"",       L"-s\t",
                                           L"-安装",   L"-fix ✓ Ωμέγα", std::wstring(30000, L'x')};
  for (const std::wstring& whole : tails) {
    const std::wstring tail = whole.size() > 40 ? whole.substr(0, 40) + L"..." : whole;  // as printed
    robot::Process p = Start(kSetup, whole);
    HWND w = Wizard(p, robot::Visibility::kVisible);
    ASSERT_NE(w, nullptr) << "'" << tail << "'";
    EXPECT_TRUE(robot::WaitUntil([&] { return OnPage(w, 0); }, kShort)) << "'" << tail << "'";
    EXPECT_TRUE(robot::IsControlEnabled(w, IDC_CANCEL_FINISH));
    ASSERT_TRUE(robot::Click(w, IDC_CANCEL_FINISH));
    ASSERT_TRUE(Answer(p, w, L"提示", L"您确定要取消安装吗?", IDYES)) << "'" << tail << "'";
    EXPECT_EQ(ExitCode(p, kShort), static_cast<DWORD>(kExitCancelled)) << "'" << tail << "'";
    // Whether the program began installing by itself is in its record: the mode it took the command
    // line for, and a line for every start of the installation. Read once the program has ended, the
    // record covers the whole run up to the person's cancelling, not just a moment after the window
    // came.
    const std::vector<std::string> lines = LastRunRecordLines();
    EXPECT_EQ(CountStartingWith(lines, "mode: interactive"), 1u) << "'" << tail << "'";
    EXPECT_EQ(CountStartingWith(lines, "installation started"), 0u) << "'" << tail << "'";
  }
}

// The program holds its own file from its start: started from a folder the person can write to (a
// download), nothing can be put at its name before the copy it leaves in the install folder is read.
TEST(Wizard, ItsOwnFileCannotBeReplacedWhileItRuns) {
  testing_support::TempDir downloads;
  const fs::path copy = downloads.path() / L"VantorSetup.exe";
  fs::copy_file(kSetup, copy);
  robot::Process p = Start(copy.wstring(), L"");
  HWND w = Wizard(p, robot::Visibility::kVisible);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(::MoveFileW(copy.c_str(), (downloads.path() / L"moved.exe").c_str())) << "renamed";
  EXPECT_FALSE(::DeleteFileW(copy.c_str())) << "deleted";
  ASSERT_TRUE(robot::Click(w, IDC_CANCEL_FINISH));
  ASSERT_TRUE(Answer(p, w, L"提示", L"您确定要取消安装吗?", IDYES));
  EXPECT_EQ(ExitCode(p, kShort), static_cast<DWORD>(kExitCancelled));
}

TEST(Wizard, OnlyOneCopyRuns) {
  robot::Process first = Start(kSetup, L"");
  HWND w = Wizard(first, robot::Visibility::kVisible);
  ASSERT_NE(w, nullptr);
  for (const wchar_t* tail : {L"", L"-s", L"-fix"}) {
    robot::Process second = Start(kSetup, tail);
    EXPECT_EQ(ExitCode(second, kShort), static_cast<DWORD>(kExitAlreadyRunning)) << "'" << tail << "'";
    EXPECT_TRUE(robot::TopWindowsOf(second.id()).empty());
  }
  ASSERT_TRUE(robot::Click(w, IDC_CANCEL_FINISH));
  ASSERT_TRUE(Answer(first, w, L"提示", L"您确定要取消安装吗?", IDYES));
  EXPECT_EQ(ExitCode(first, kShort), static_cast<DWORD>(kExitCancelled));

  // Once the first copy has ended, a new one runs normally.
  robot::Process again = Start(kSetup, L"-fix");
  EXPECT_EQ(ExitCode(again), static_cast<DWORD>(kExitFinished));

  // Each copy that ended at once said so in the record, after the first copy's start.
  const std::string record = ReadText(testing_support::SetupRecordPath());
  std::size_t seconds = 0;
  for (std::size_t at = record.find("exit 1618 (another copy is running)"); at != std::string::npos;
       at = record.find("exit 1618 (another copy is running)", at + 1)) {
    ++seconds;
  }
  EXPECT_EQ(seconds, 3u) << record;

  // A copy is known by its lock's name, seen from every session. The same name made by a program that
  // is not an administrator's (no owner, as an ordinary user's would be) stops nothing.
  const struct {
    const wchar_t* security;
    DWORD exit_code;
  } locks[] = {{L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)", kExitAlreadyRunning}, {nullptr, kExitFinished}};
  for (const auto& l : locks) {
    PSECURITY_DESCRIPTOR made = nullptr;
    if (l.security) {
      ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(l.security, SDDL_REVISION_1, &made, nullptr));
    }
    win32::UniqueLocalMemory free_later(made);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, made, FALSE};
    win32::UniqueHandle lock(::CreateMutexW(l.security ? &attributes : nullptr, FALSE, L"Global\\VANTORSETUP"));
    ASSERT_TRUE(lock);
    robot::Process locked = Start(kSetup, L"-fix");
    EXPECT_EQ(ExitCode(locked), static_cast<DWORD>(l.exit_code)) << "the lock is not \"Global\\VANTORSETUP\"";
  }
  EXPECT_NE(ReadText(testing_support::SetupRecordPath())
                .find("the program's lock: \"Global\\VANTORSETUP\" was made by a program that is not an administrator's"),
            std::string::npos);
}

TEST(Wizard, CloseBoxMinimisesAndCancelAsksFirst) {
  robot::Process p = Start(kSetupManyFiles, L"");
  HWND w = Wizard(p, robot::Visibility::kVisible);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(robot::Close(w));
  EXPECT_TRUE(robot::WaitUntil([&] { return robot::IsMinimized(w); }, kShort));
  EXPECT_TRUE(p.Running()) << "the close box never ends the wizard";
  ::ShowWindow(w, SW_RESTORE);

  ASSERT_TRUE(robot::Click(w, IDC_INSTALL));
  ASSERT_TRUE(robot::WaitUntil([&] { return OnPage(w, 1) && robot::ProgressPos(w, IDC_PROGRESS) >= 1; }, kLong));
  ASSERT_TRUE(robot::Close(w));
  EXPECT_TRUE(robot::WaitUntil([&] { return robot::IsMinimized(w); }, kShort));
  ::ShowWindow(w, SW_RESTORE);

  // "否": the installation goes on.
  int before = robot::ProgressPos(w, IDC_PROGRESS);
  ASSERT_TRUE(robot::Click(w, IDC_CANCEL_FINISH));
  ASSERT_TRUE(Answer(p, w, L"提示", L"您确定要取消安装吗?", IDNO));
  EXPECT_TRUE(robot::WaitUntil([&] { return robot::ProgressPos(w, IDC_PROGRESS) > before; }, kLong));
  ASSERT_TRUE(OnPage(w, 1)) << "the installation finished too early for this test";

  // "是": the program ends while installing, and says so in its exit status.
  ASSERT_TRUE(robot::Click(w, IDC_CANCEL_FINISH));
  ASSERT_TRUE(Answer(p, w, L"提示", L"您确定要取消安装吗?", IDYES));
  EXPECT_EQ(ExitCode(p, kShort), static_cast<DWORD>(kExitCancelled));
}

// A key as a person presses it in the wizard.
void PressKey(HWND w, WPARAM key) {
  ::PostMessageW(w, WM_KEYDOWN, key, 1);
  ::PostMessageW(w, WM_KEYUP, key, 0xC0000001);
}

int Occurrences(const std::wstring& text, const std::wstring& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Wizard, EnterAndEscapeNeverStartASecondWorker) {
  robot::Process p = Start(kSetupManyFiles, L"");
  HWND w = Wizard(p, robot::Visibility::kVisible);
  ASSERT_NE(w, nullptr);
  PressKey(w, VK_RETURN);  // Enter on the welcome page installs
  ASSERT_TRUE(robot::WaitUntil([&] { return OnPage(w, 1); }, kShort));
  for (int i = 0; i < 3; ++i) {
    PressKey(w, VK_RETURN);
    ::PostMessageW(w, WM_COMMAND, MAKEWPARAM(IDC_INSTALL, BN_CLICKED), 0);  // the hidden install button
  }
  PressKey(w, VK_ESCAPE);  // asks like "取消"
  ASSERT_TRUE(Answer(p, w, L"提示", L"您确定要取消安装吗?", IDNO));
  ASSERT_TRUE(robot::WaitUntil([&] { return OnPage(w, 2); }, kLong));
  // The status box keeps its lines on the finished page: one worker wrote them.
  EXPECT_EQ(Occurrences(robot::ControlText(w, IDC_STATUS), L"检查安装目录..."), 1);
  PressKey(w, VK_ESCAPE);  // nothing to cancel on the finished page
  // "完成" is clicked after the key, and the program takes what is posted to it in order, so it has
  // handled the key before it takes the click: either it ends, finished, or the question Escape must
  // not ask here is open and holds it.
  ASSERT_TRUE(robot::Click(w, IDC_CANCEL_FINISH));
  ASSERT_TRUE(robot::WaitUntil([&] { return !p.Running() || robot::FindDialog(L"提示", p.id(), 0, w); }, kLong));
  ASSERT_EQ(robot::FindDialog(L"提示", p.id(), 0, w), nullptr) << "Escape asked to cancel on the finished page";
  EXPECT_EQ(ExitCode(p), static_cast<DWORD>(kExitFinished));
}

TEST(Wizard, DesktopShortcutBoxKeepsAnEarlierChoice) {
  // No earlier installation: checked. An earlier one (its uninstaller present) without the desktop
  // link: unchecked. With the link: checked.
  fs::path uninstaller = fs::path(ProgramFiles()) / "Vantor" / "uninstall.exe";
  char desktop_path[MAX_PATH] = {};
  ASSERT_TRUE(::SHGetSpecialFolderPathA(nullptr, desktop_path, CSIDL_COMMON_DESKTOPDIRECTORY, TRUE));
  fs::path link = fs::path(desktop_path) / L"数字证书客户端软件.lnk";
  struct Case {
    bool earlier, link;
    int expected;
  } cases[] = {{false, false, BST_CHECKED}, {true, false, BST_UNCHECKED}, {true, true, BST_CHECKED}};
  for (const Case& c : cases) {
    fs::create_directories(uninstaller.parent_path());
    if (c.earlier) std::ofstream(uninstaller) << "x";
    // Finishing the case before made the desktop links.
    std::error_code ec;
    fs::remove(link, ec);
    if (c.link) std::ofstream(link) << "x";
    robot::Process p = Start(kSetup, L"");
    HWND w = Wizard(p, robot::Visibility::kVisible);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(robot::Click(w, IDC_INSTALL));
    ASSERT_TRUE(robot::WaitUntil([&] { return OnPage(w, 2); }, kLong));
    EXPECT_EQ(robot::CheckState(w, IDC_DESKTOP_SHORTCUT), c.expected) << c.earlier << c.link;
    ASSERT_TRUE(robot::Click(w, IDC_CANCEL_FINISH));
    EXPECT_EQ(ExitCode(p), static_cast<DWORD>(kExitFinished));
  }
}

TEST(Wizard, ProgramsHoldingFilesAreClosedThenTheFileIsReplaced) {
  // The first installation's finish action started the client (the fixture checks that it did); the
  // next installation ends it first.
  ASSERT_TRUE(testing_support::SuiteInstalledHere());
  robot::Process client = testing_support::StartSuiteProgram(L"VantorShell.exe");
  robot::Process helper = HoldTheCoreLibrary();

  robot::Process second = Start(kSetupV2, L"-fix");
  HWND w = Wizard(second);
  ASSERT_NE(w, nullptr);
  HWND dialog = robot::FindDialog(kCloseProgramsTitle, second.id(), kLong);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(client.Wait(0)) << "the suite's programs are ended before";
  // Read as soon as the dialog answers: on a busy machine a first read may find it still busy.
  std::vector<std::wstring> listed;
  robot::WaitUntil([&] { return !(listed = robot::ListBoxItems(dialog, IDC_PROGRAM_LIST)).empty(); }, kShort);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(_wcsicmp(listed[0].c_str(), (InstallFolder() / "CertHelper.exe").wstring().c_str()), 0) << listed[0];
  EXPECT_FALSE(::IsWindowVisible(w)) << "the wizard is hidden while the dialog is up";
  Screenshot(dialog, "close-programs-wizard.png");
  ASSERT_TRUE(robot::Click(dialog, IDC_AUTO_CLOSE));
  EXPECT_TRUE(helper.Wait(kShort)) << "自动关闭 ended the program";
  EXPECT_EQ(ExitCode(second), static_cast<DWORD>(kExitFinished));
  EXPECT_EQ(ReadText(InstallFolder() / "ZevaCore.dll"), ReadText(kZevaCoreV2)) << "the library was replaced";
}

TEST(Wizard, SilentUpdateOverHeldFilesOffersToWait) {
  ASSERT_TRUE(testing_support::SuiteInstalledHere());
  robot::Process helper = HoldTheCoreLibrary();
  robot::Process second = Start(kSetupV2, L"-s");
  HWND deferral = robot::FindDialog(L"需要更新", second.id(), kLong);
  ASSERT_NE(deferral, nullptr);
  ASSERT_TRUE(robot::Click(deferral, IDOK));  // 立即更新
  HWND dialog = robot::FindDialog(kCloseProgramsTitle, second.id(), kLong);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(robot::Click(dialog, IDC_AUTO_CLOSE));
  EXPECT_EQ(ExitCode(second), static_cast<DWORD>(kExitFinished));
  EXPECT_EQ(ReadText(InstallFolder() / "ZevaCore.dll"), ReadText(kZevaCoreV2));
}

TEST(Wizard, RunningBrowserIsWarnedAboutOnce) {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  fs::path browser = fs::path(temp) / L"iexplore.exe";
  fs::copy_file(kStandIn, browser, fs::copy_options::overwrite_existing);
  robot::Process ie = Start(browser.wstring(), L"");
  ASSERT_NE(robot::FindTopWindow(L"iexplore", ie.id(), kShort), nullptr);

  robot::Process p = Start(kSetup, L"");
  HWND w = Wizard(p, robot::Visibility::kVisible);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(robot::Click(w, IDC_INSTALL));
  ASSERT_TRUE(Answer(p, w, L"提示", L"即将开始安装,此过程会关闭浏览器,请保存好您的工作,点击\"确定\"继续", IDOK));
  ASSERT_TRUE(robot::WaitUntil([&] { return OnPage(w, 2); }, kLong));
  EXPECT_EQ(robot::FindDialog(L"提示", p.id(), 0, w), nullptr) << "shown once";
  EXPECT_TRUE(ie.Running()) << "the browser is not ended for holding nothing";
  ASSERT_TRUE(robot::Click(w, IDC_CANCEL_FINISH));
  EXPECT_EQ(ExitCode(p), static_cast<DWORD>(kExitFinished));
}

TEST(Wizard, OldWindowsGetsSystemLibrariesMarkedReadOnly) {
  // Wine answers GetVersionEx as Windows XP (5.2) for programs started after this.
  SetRegistryString(HKEY_CURRENT_USER, L"Software\\Wine", L"Version", L"winxp64");

  robot::Process p = Start(kSetup, L"-fix");
  EXPECT_EQ(ExitCode(p), static_cast<DWORD>(kExitFinished));
  char system[MAX_PATH] = {};
  ::GetSystemDirectoryA(system, MAX_PATH);
  for (const char* name : {"msvcp60.dll", "msvcr70.dll", "winscard.dll"}) {
    DWORD attributes = ::GetFileAttributesA((std::string(system) + "\\" + name).c_str());
    // Wine shows every file with the archive attribute besides what was set.
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) << name;
  }
}

TEST(Wizard, FixRunsVisiblyAndEndsByItself) {
  robot::Process p = Start(kSetupManyFiles, L"-fix");
  HWND w = Wizard(p, robot::Visibility::kVisible);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(robot::WaitUntil([&] { return OnPage(w, 1); }, kShort)) << "no click needed";
  EXPECT_FALSE(robot::IsControlEnabled(w, IDC_CANCEL_FINISH));
  EXPECT_FALSE(robot::Click(w, IDC_CANCEL_FINISH)) << "a disabled button cannot be clicked";
  auto has_icon = [] {
    for (const std::wstring& tip : robot::NotificationAreaTips()) {
      if (tip == L"正在安装...请稍候!") return true;
    }
    return false;
  };
  EXPECT_TRUE(robot::WaitUntil(has_icon, kShort)) << "notification-area icon with its tooltip";
  // The finished balloon is there to be read before the icon goes (Wine shows a balloon two seconds
  // after it was asked for). Wine's notification area keeps the tooltip of an icon after
  // NIM_DELETE, so the icon's removal itself cannot be seen this way.
  auto finished_balloon = [] {
    for (const std::wstring& tip : robot::NotificationAreaTips()) {
      if (tip == L"恭喜您,安装完成!") return true;
    }
    return false;
  };
  EXPECT_TRUE(robot::WaitUntil(finished_balloon, kLong)) << "the finished balloon was never shown";
  EXPECT_EQ(ExitCode(p), static_cast<DWORD>(kExitFinished));
  // Not an old Windows: no system library is marked read-only.
  char system[MAX_PATH] = {};
  ::GetSystemDirectoryA(system, MAX_PATH);
  EXPECT_FALSE(::GetFileAttributesA((std::string(system) + "\\msvcp60.dll").c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST(Wizard, SilentRunStaysHiddenUntilTheIconIsClicked) {
  robot::Process p = Start(kSetupManyFiles, L"-s");
  HWND w = Wizard(p, robot::Visibility::kHidden);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(robot::WaitUntil([&] { return robot::ProgressPos(w, IDC_PROGRESS) >= 1; }, kLong));
  EXPECT_FALSE(::IsWindowVisible(w)) << "hidden throughout";
  // What the notification area sends for a click on the icon.
  ::PostMessageW(w, WM_USER + 5, 128, WM_LBUTTONDOWN);
  EXPECT_TRUE(robot::WaitUntil([&] { return ::IsWindowVisible(w) != FALSE; }, kShort));
  EXPECT_EQ(ExitCode(p), static_cast<DWORD>(kExitFinished));
}

TEST(Wizard, SilentRunWithoutClickNeverShows) {
  robot::Process p = Start(kSetup, L"-S");
  HWND w = Wizard(p, robot::Visibility::kHidden);
  ASSERT_NE(w, nullptr);
  bool ever_visible = false;
  while (!p.Wait(50)) ever_visible = ever_visible || ::IsWindowVisible(w);
  EXPECT_FALSE(ever_visible);
  EXPECT_EQ(p.ExitCode().value_or(0xDEAD), static_cast<DWORD>(kExitFinished));
}

TEST(Wizard, DamagedPackageIsReportedAndTheRunGoesOn) {
  robot::Process p = Start(kSetupNo129, L"-fix");
  HWND w = Wizard(p, robot::Visibility::kAny);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Answer(p, w, L"VantorSetup", L"安装程序被损坏,请重新下载!\nCode=0", IDOK));
  ASSERT_TRUE(Answer(p, w, L"VantorSetup", L"安装程序被损坏,请重新下载!\nCode=4", IDOK));
  EXPECT_EQ(ExitCode(p), static_cast<DWORD>(kExitDamagedPackage));
}

// The driver installer's result carries a flag when a restart completes its work: the run then ends
// with 3010, which management tools read as success with a restart to come.
TEST(Wizard, DriverInstallerAskingForARestartGives3010) {
  const struct {
    const wchar_t* result;
    DWORD exit_code;
  } cases[] = {{L"0x00000002", kExitFinished}, {L"0x40000002", kExitRestartNeeded}};
  for (const auto& c : cases) {
    ::SetEnvironmentVariableW(L"VANTOR_JOURNAL_EXIT", (std::wstring(L"DPInst64.exe=") + c.result).c_str());
    robot::Process p = Start(kSetup, L"-fix");
    EXPECT_EQ(ExitCode(p), c.exit_code) << testing_support::Utf8(c.result);
  }
  ::SetEnvironmentVariableW(L"VANTOR_JOURNAL_EXIT", nullptr);
  const std::string record = ReadText(testing_support::SetupRecordPath());
  EXPECT_NE(record.rfind("the driver installer asks for a restart to complete its work"), std::string::npos);
  EXPECT_NE(record.rfind("exit 3010 (finished; a restart completes it)"), std::string::npos);
}

TEST(Wizard, AbandonedFileIsReported) {
  // A read-only file with other content stands where the suite's readme goes.
  fs::path folder = fs::path(ProgramFiles()) / "Vantor";
  fs::create_directories(folder);
  { std::ofstream(folder / "readme.txt") << "old"; }
  SetReadOnly(folder / "readme.txt", true);
  robot::Process p = Start(kSetup, L"-fix");
  HWND w = Wizard(p, robot::Visibility::kVisible);
  ASSERT_NE(w, nullptr);
  std::wstring question = L"无法写入文件，是否忽略？\n" + fs::path(ProgramFiles()).wstring() + L"\\Vantor\\readme.txt";
  ASSERT_TRUE(Answer(p, w, L"错误", question, IDNO));
  ASSERT_TRUE(Answer(p, w, L"错误", question, IDYES));
  EXPECT_EQ(ExitCode(p), static_cast<DWORD>(kExitFailed));
  EXPECT_NE(ReadText(testing_support::SetupRecordPath()).rfind("exit 1603 (failed: a file was abandoned)"),
            std::string::npos);
}

TEST(Wizard, UnenterableProgramFilesEndsWithDirectoryAccessError) {
  // Point the Program Files folder at one that does not exist.
  SetRegistryString(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesDir",
                    L"C:\\No Such Folder");

  robot::Process p = Start(kSetup, L"-fix");
  HWND w = Wizard(p, robot::Visibility::kAny);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Answer(p, w, L"错误", L"目录访问失败!请使用管理员权限运行本程序", IDOK));
  EXPECT_EQ(ExitCode(p, kShort), static_cast<DWORD>(kExitFailed));
  EXPECT_NE(ReadText(testing_support::SetupRecordPath()).rfind("exit 1603 (failed: a folder could not be entered)"),
            std::string::npos);
}

// The owner of a message box, and whether it stands on top of other windows.
HWND OwnerOf(HWND box) { return ::GetWindow(box, GW_OWNER); }
bool IsTopmost(HWND window) { return (::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

const std::wstring kDamaged = L"安装程序被损坏,请重新下载!\nCode=";

// Runs the setup program with "-fix" when none of its four package parts can be unpacked: the
// damaged-package message with each code, 0 to 3 for the parts and 4 and 5 for the two indexes, then
// the exit status that says so.
TEST(Wizard, WhatOthersPutInTheTemporaryFolderChangesNothing) {
  // Another program of the user puts a package of its own where the setup program used to write its
  // package files and keeps them from being replaced (two held open, one read-only), and a folder in
  // the place of another. The setup program works in a folder of its own and never meets them.
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  std::vector<win32::UniqueFile> held;
  for (const wchar_t* name : {L"setupdir.ezpi", L"windir.ezpi", L"windir.ezps"}) {
    fs::path planted = fs::path(temp) / name;
    fs::copy_file(kPlantedPackage / name, planted, fs::copy_options::overwrite_existing);
    if (held.size() < 2) {
      held.emplace_back(::CreateFileW(planted.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(held.back());
    } else {
      SetReadOnly(planted, true);
    }
  }
  fs::create_directory(fs::path(temp) / L"setupdir.ezps");
  robot::Process p = Start(kSetup, L"-s");
  EXPECT_EQ(ExitCode(p), static_cast<DWORD>(kExitFinished));
  char system[MAX_PATH] = {};
  ::GetSystemDirectoryA(system, MAX_PATH);
  EXPECT_FALSE(fs::exists(InstallFolder() / "planted.dll")) << "written into the install folder";
  EXPECT_FALSE(fs::exists(fs::path(system) / "planted.dll")) << "written into the system folder";
  EXPECT_EQ(ReadText(InstallFolder() / "readme.txt"), ReadText(TreePath(VANTOR_SAMPLE_PAYLOAD) / "setupdir" / "readme.txt"));
  EXPECT_TRUE(fs::is_directory(fs::path(temp) / L"setupdir.ezps"));
}

TEST(Wizard, MessageBoxesAreOwnedByTheVisibleWizardAndOnTopWithoutIt) {
  // Visible, the damaged-package message belongs to the wizard, which is always on top. Hidden
  // (silent), a box owned by the hidden wizard could open behind other windows: it stands on its own,
  // on top.
  struct Case {
    const wchar_t* tail;
    robot::Visibility wizard;
    bool owned;
  } cases[] = {{L"-fix", robot::Visibility::kVisible, true}, {L"-s", robot::Visibility::kHidden, false}};
  for (const Case& c : cases) {
    robot::Process p = Start(kSetupNo129, c.tail);
    HWND w = Wizard(p, c.wizard);
    ASSERT_NE(w, nullptr) << c.tail;
    HWND box = robot::FindDialog(L"VantorSetup", p.id(), kShort, w);
    ASSERT_NE(box, nullptr) << c.tail;
    if (c.owned) {
      EXPECT_EQ(OwnerOf(box), w);
      Screenshot(box, "damaged-package.png");
    } else {
      EXPECT_EQ(OwnerOf(box), nullptr);
      EXPECT_TRUE(IsTopmost(box));
    }
    ASSERT_TRUE(Answer(p, w, L"VantorSetup", kDamaged + L"0", IDOK)) << c.tail;
    ASSERT_TRUE(Answer(p, w, L"VantorSetup", kDamaged + L"4", IDOK)) << c.tail;
    EXPECT_EQ(ExitCode(p), static_cast<DWORD>(kExitDamagedPackage)) << c.tail;
  }
}

TEST(Wizard, ExtractErrorAndTheQuestionAfterItAreOwnedByTheWizard) {
  // A store whose content does not match its index: the extract-error box, then the question.
  robot::Process p = Start(kSetupMismatch, L"-fix");
  HWND w = Wizard(p, robot::Visibility::kVisible);
  ASSERT_NE(w, nullptr);
  HWND box = robot::FindDialog(L"EZP解压错误!", p.id(), kLong, w);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(OwnerOf(box), w);
  EXPECT_EQ(robot::MessageText(box), L"\\core.dll");
  ASSERT_TRUE(robot::Click(box, IDOK));
  HWND question = robot::FindDialog(L"错误", p.id(), kShort, w);
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(OwnerOf(question), w);
  ASSERT_TRUE(robot::Click(question, IDYES));
  EXPECT_EQ(ExitCode(p), static_cast<DWORD>(kExitDamagedPackage));
  EXPECT_FALSE(fs::exists(InstallFolder() / "core.dll")) << "no byte of the bad content is written";
}

TEST(Wizard, InitialisingNoticeIsHandledByTheInterfaceThread) {
  // The notice is up while the packages are prepared; a damaged-package message keeps it there.
  robot::Process p = Start(kSetupNo129, L"-fix");
  HWND w = Wizard(p, robot::Visibility::kVisible);
  ASSERT_NE(w, nullptr);
  HWND box = robot::FindDialog(L"VantorSetup", p.id(), kShort, w);
  ASSERT_NE(box, nullptr);
  HWND notice = nullptr;
  for (HWND top : robot::TopWindowsOf(p.id())) {
    if (::IsWindowVisible(top) && robot::ControlText(top, IDC_NOTE_TEXT) == L"安装程序正在初始化...") notice = top;
  }
  ASSERT_NE(notice, nullptr) << "no notice while the packages are prepared";
  // The thread of the wizard handles its messages all along; the worker's is busy unpacking.
  EXPECT_EQ(::GetWindowThreadProcessId(notice, nullptr), ::GetWindowThreadProcessId(w, nullptr));
  DWORD_PTR answer = 0;
  EXPECT_NE(::SendMessageTimeoutW(notice, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer), 0) << "not responding";
  ASSERT_TRUE(Answer(p, w, L"VantorSetup", kDamaged + L"0", IDOK));
  ASSERT_TRUE(Answer(p, w, L"VantorSetup", kDamaged + L"4", IDOK));
  EXPECT_TRUE(robot::WaitUntil([notice] { return !::IsWindow(notice); }, kShort)) << "the notice closes after";
  EXPECT_EQ(ExitCode(p), static_cast<DWORD>(kExitDamagedPackage));
}

TEST(Wizard, UnusableTemporaryFolderGivesAWorkingFolderInWindows) {
  // A temporary folder whose path is too long for the 260-byte buffers: the working folder is made in
  // the Windows folder's Temp instead, and no package file goes to a name relative to the current
  // folder. The setup program starts in a folder of its own, where a relative name would land.
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  fs::path start_folder = fs::path(temp) / L"start";
  fs::create_directories(start_folder);
  fs::current_path(start_folder);
  std::wstring too_long = L"C:\\" + std::wstring(300, L'x');
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TMP", too_long.c_str()));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TEMP", too_long.c_str()));
  robot::Process p = Start(kSetup, L"-s");
  EXPECT_EQ(ExitCode(p), static_cast<DWORD>(kExitFinished));
  EXPECT_TRUE(fs::is_empty(start_folder)) << "a file went into the current folder";
  EXPECT_TRUE(fs::exists(InstallFolder() / "readme.txt"));
}

TEST(Wizard, CancelWhileTheCloseDialogIsOpenEndsNoProgram) {
  ASSERT_TRUE(testing_support::SuiteInstalledHere());
  robot::Process helper = HoldTheCoreLibrary();
  robot::Process second = Start(kSetupV2, L"");
  HWND w = Wizard(second, robot::Visibility::kVisible);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(robot::Click(w, IDC_INSTALL));
  HWND dialog = robot::FindDialog(kCloseProgramsTitle, second.id(), kLong);
  ASSERT_NE(dialog, nullptr);
  // The person brings the wizard back and cancels there.
  ::ShowWindow(w, SW_SHOW);
  ASSERT_TRUE(robot::WaitUntil([w] { return ::IsWindowVisible(w) != FALSE; }, kShort));
  ASSERT_TRUE(robot::Click(w, IDC_CANCEL_FINISH));
  ASSERT_TRUE(Answer(second, w, L"提示", L"您确定要取消安装吗?", IDYES));
  EXPECT_EQ(ExitCode(second, kShort), static_cast<DWORD>(kExitCancelled));
  EXPECT_FALSE(::IsWindow(dialog));
  EXPECT_TRUE(helper.Running()) << "the dialog ended without ending the program it listed";
}

TEST(Wizard, UnattendedInstallationTiesTheSuiteIntoWindows) {
  using testing_support::Utf8;
  ASSERT_TRUE(testing_support::JournalSystemPrograms());
  wchar_t system[MAX_PATH] = {};
  ::GetSystemDirectoryW(system, MAX_PATH);
  // The control an older installation registered, which this one unregisters and deletes.
  const fs::path older_control = fs::path(system) / L"ZEVASOF.ocx";
  fs::copy_file(TreePath(VANTOR_SAMPLE_PAYLOAD) / "setupdir" / "CertType.ocx", older_control,
                fs::copy_options::overwrite_existing);
  fs::path journal = testing_support::StartJournal();

  robot::Process p = Start(kSetup, L"-fix");
  EXPECT_EQ(ExitCode(p), static_cast<DWORD>(kExitFinished));

  std::vector<testing_support::JournalEntry> entries = testing_support::ReadJournal(journal);
  for (auto& e : entries) {
    if (e.kind == "click") e.fields.resize(1);  // its timing is checked elsewhere
  }
  std::vector<testing_support::JournalEntry> expected =
      testing_support::SampleSuiteInstallationJournal(Utf8(InstallFolder().wstring()), Utf8(system), true,
                                                      testing_support::RegistryFileFolder(entries));
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(entries[i], expected[i]) << "line " << i + 1;

  EXPECT_FALSE(fs::exists(older_control)) << "the older control is deleted";
  // The Zhongchao driver, as the payload carries it, in the install folder and in the drivers folder
  // of the machine's bitness (the 32-bit build's system32\drivers would be SysWOW64's).
  const std::string driver = ReadText(TreePath(VANTOR_SAMPLE_PAYLOAD) / "setupdir" / "zcDriver" / "VNewKeyUd.sys");
  ASSERT_FALSE(driver.empty());
  EXPECT_EQ(ReadText(InstallFolder() / L"zcDriver" / L"VNewKeyUd.sys"), driver);
  EXPECT_EQ(ReadText(fs::path(testing_support::NativeSystemFolder()) / L"drivers" / L"VNewKeyUd.sys"), driver);

  // The registry: every registry file imported, the install folder on the Path, the uninstall entry.
  win32::UniqueRegKey imported;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ZevaSample\\Imported", 0, KEY_READ, imported.put()),
            ERROR_SUCCESS);
  DWORD values = 0;
  ::RegQueryInfoKeyW(imported.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
  EXPECT_EQ(values, 16u);
  char path[32768] = {};
  DWORD size = sizeof path;
  ASSERT_EQ(::RegGetValueA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", "Path",
                           RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, path, &size),
            ERROR_SUCCESS);
  std::string ours = ";" + InstallFolder().string();
  EXPECT_NE(std::string(path).find(ours), std::string::npos) << path;
  wchar_t name[256] = {};
  size = sizeof name;
  EXPECT_EQ(::RegGetValueW(HKEY_LOCAL_MACHINE,
                           L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZEVA数字证书客户端软件", L"DisplayName",
                           RRF_RT_REG_SZ, nullptr, name, &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, L"Zeva数字证书客户端软件 3.9.8.4");
}

// Whether a journal line is a run of the program called name with the tail given.
bool IsRunOf(const testing_support::JournalEntry& e, const std::string& name, const std::string& tail) {
  return e.kind == "run" && e.fields.size() >= 2 && e.fields[0] == name && e.fields[1] == tail;
}

TEST(Wizard, RepeatedInstallationUninstallsTheEarlierOneOnceThroughItsCopy) {
  // After a first installation (the installed_suite fixture's).
  ASSERT_TRUE(testing_support::SuiteInstalledHere());
  ASSERT_TRUE(fs::exists(InstallFolder() / "uninstall.exe"));
  fs::path journal = testing_support::StartJournal();

  robot::Process second = Start(kSetup, L"-fix");
  EXPECT_EQ(ExitCode(second), static_cast<DWORD>(kExitFinished));

  std::vector<testing_support::JournalEntry> entries = testing_support::ReadJournal(journal);
  ASSERT_GE(entries.size(), 2u);
  EXPECT_TRUE(IsRunOf(entries[0], "ca_uninstall.exe", "/s")) << testing::PrintToString(entries[0]);
  EXPECT_EQ(entries[1], (testing_support::JournalEntry{"shown", {"0"}})) << "an unattended run uninstalls hidden";
  for (const auto& e : entries) {
    EXPECT_FALSE(IsRunOf(e, "uninstall.exe", "/silent"))
        << "our own uninstall entry is not taken for the older client's";
  }
}

TEST(Wizard, FinishingLeavesTheSuitesShortcuts) {
  // A first installation each time: unattended it keeps the desktop box as offered (checked); a
  // person unchecks it (and the client, so that nothing of the suite stays running).
  wchar_t desktop_path[MAX_PATH] = {}, programs_path[MAX_PATH] = {};
  ASSERT_TRUE(::SHGetSpecialFolderPathW(nullptr, desktop_path, CSIDL_COMMON_DESKTOPDIRECTORY, TRUE));
  ASSERT_TRUE(::SHGetSpecialFolderPathW(nullptr, programs_path, CSIDL_COMMON_PROGRAMS, TRUE));
  const fs::path desktop = desktop_path, menu = fs::path(programs_path) / L"ZEVA";
  struct Shortcut {
    fs::path link;
    const wchar_t* program;
  };
  const Shortcut desktop_links[] = {{desktop / L"数字证书客户端软件.lnk", L"VantorShell.exe"},
                                    {desktop / L"证书助手.lnk", L"ZAVezaza.exe"},
                                    {desktop / L"数字证书应用快速通道.lnk", L"Marrowby.exe"}};
  const Shortcut menu_links[] = {{menu / L"数字证书客户端软件.lnk", L"VantorShell.exe"},
                                 {menu / L"证书助手.lnk", L"ZAVezaza.exe"},
                                 {menu / L"卸载数字证书客户端软件.lnk", L"uninstall.exe"}};
  struct Case {
    const wchar_t* tail;
    bool on_desktop;
  } cases[] = {{L"", false}, {L"-fix", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing_support::Utf8(L"'" + std::wstring(c.tail) + L"'"));
    std::error_code ec;
    fs::remove_all(InstallFolder(), ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::remove_all(menu, ec);
    for (const Shortcut& s : desktop_links) fs::remove(s.link, ec);

    robot::Process p = Start(kSetup, c.tail);
    if (!c.on_desktop) {
      HWND w = Wizard(p, robot::Visibility::kVisible);
      ASSERT_NE(w, nullptr);
      ASSERT_TRUE(robot::Click(w, IDC_INSTALL));
      ASSERT_TRUE(robot::WaitUntil([&] { return OnPage(w, 2); }, kLong));
      // Clicks are posted: the boxes are looked at once they have taken them.
      for (int box : {IDC_RUN_CLIENT, IDC_DESKTOP_SHORTCUT}) {
        ASSERT_TRUE(robot::Click(w, box));
        ASSERT_TRUE(robot::WaitUntil([&] { return robot::CheckState(w, box) == BST_UNCHECKED; }, kShort)) << box;
      }
      ASSERT_TRUE(robot::Click(w, IDC_CANCEL_FINISH));
    }
    EXPECT_EQ(ExitCode(p), static_cast<DWORD>(kExitFinished));

    for (const Shortcut& s : menu_links) {
      auto read = robot::ReadShortcut(s.link);
      ASSERT_TRUE(read.has_value()) << s.link;
      EXPECT_EQ(read->target, InstallFolder() / s.program) << s.link;
      EXPECT_EQ((fs::path(read->folder) / "").lexically_normal(), InstallFolder() / "") << s.link;
    }
    for (const Shortcut& s : desktop_links) {
      auto read = robot::ReadShortcut(s.link);
      EXPECT_EQ(read.has_value(), c.on_desktop) << s.link;
      if (!read) continue;
      EXPECT_EQ(read->target, InstallFolder() / s.program) << s.link;
      EXPECT_EQ((fs::path(read->folder) / "").lexically_normal(), InstallFolder() / "") << s.link;
    }
  }
}

// The files of a payload folder that the installation writes (entries of length 0 are passed over).
std::size_t PayloadFiles(const char* folder) {
  std::size_t n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(TreePath(VANTOR_SAMPLE_PAYLOAD) / folder)) {
    n += entry.is_regular_file() && entry.file_size() > 0;
  }
  return n;
}

// "Start the client" never gives a person an administrator's client: it is started with the token of
// the desktop's shell, or not at all. Wine runs every program with one token, so what shows here is
// which token was asked for (the shell's process is this test's) and that nothing starts without one.
TEST(Wizard, TheClientRunsWithTheDesktopsOwnTokenOrNotAtAll) {
  for (const bool withShell : {false, true}) {
    SCOPED_TRACE(withShell ? "a shell" : "no shell");
    std::optional<testing_support::DesktopShell> shell;
    if (withShell) {
      shell.emplace();
      ASSERT_TRUE(shell->made());
    }
    robot::Process p = Start(kSetup, L"-fix");
    EXPECT_EQ(ExitCode(p), static_cast<DWORD>(kExitFinished));
    const std::string record = ReadText(testing_support::SetupRecordPath());
    const std::string started = "with the token of the desktop's shell (pid " + std::to_string(::GetCurrentProcessId()) + ")";
    if (withShell) {
      EXPECT_NE(record.find(started), std::string::npos) << record;
      EXPECT_NE(robot::FindTopWindow(L"VantorShell", 0, kShort), nullptr) << "the client was not started";
      testing_support::EndSuitePrograms();
    } else {
      EXPECT_NE(record.find("the client is not started: the desktop has no shell"), std::string::npos) << record;
      EXPECT_EQ(robot::FindTopWindow(L"VantorShell", 0, 0), nullptr) << "the client was started";
    }
  }
}

TEST(Wizard, EveryRunLeavesARecordForAdministrators) {
  const std::size_t files = PayloadFiles("setupdir") + PayloadFiles("windir");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run == 1 ? "first run" : "repeated run");
    robot::Process p = Start(kSetup, L"-s");
    ASSERT_EQ(ExitCode(p), static_cast<DWORD>(kExitFinished));

    std::vector<std::string> all = RecordLines();
    // This run's lines: from its start line on.
    std::vector<std::string> lines;
    for (const std::string& line : all) {
      if (line.rfind("VantorSetup 3.9.8.4 started from ", 0) == 0) lines.clear();
      lines.push_back(line);
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(CountStartingWith(all, "VantorSetup 3.9.8.4 started from "), static_cast<std::size_t>(run))
        << "the record of the earlier run is kept";
    EXPECT_NE(lines[0].find("command line: "), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 3), " -s") << lines[0];
    EXPECT_EQ(CountStartingWith(lines, "mode: silent"), 1u);
    EXPECT_EQ(CountStartingWith(lines, "installation started"), 1u);
    for (const char* part : {"setupdir index: ", "setupdir store: ", "windir index: ", "windir store: "}) {
      EXPECT_EQ(CountStartingWith(lines, part), 1u) << part;
    }
    // Every file of the payload, written the first time and found identical the second.
    EXPECT_EQ(CountStartingWith(lines, run == 1 ? "wrote \"" : "identical \""), files + 1) << "and the setup copy";
    EXPECT_EQ(CountStartingWith(lines, run == 1 ? "identical \"" : "wrote \""), 0u);
    EXPECT_EQ(CountStartingWith(lines, "step "), 22u)
        << "every step but the browser warning, the notice and showing the wizard, which a silent run leaves out";
    EXPECT_EQ(CountStartingWith(lines, run == 1 ? "Path: added" : "Path: already on the Path"), 1u);
    EXPECT_EQ(CountStartingWith(lines, "registry HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment "
                                       "\"Path\" = "),
              run == 1 ? 1u : 0u);
    // The ten values of the uninstall entry, on every run.
    EXPECT_EQ(CountStartingWith(lines, "registry HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"), 10u);
    // Each outside program that was started, with how it ended.
    // By its full path, from the Windows folder.
    char windows[MAX_PATH] = {};
    ::GetWindowsDirectoryA(windows, MAX_PATH);
    const std::string regeditPath = std::string(windows) + "\\regedit.exe";
    const std::size_t regedit = CountStartingWith(lines, "started \"" + regeditPath + "\" /s ");
    EXPECT_EQ(regedit, 16u);
    EXPECT_EQ(CountStartingWith(lines, "\"" + regeditPath + "\" ended with 0 after "), regedit);
    EXPECT_EQ(CountStartingWith(lines, "shortcut \""), 6u);

    // Where the time went, and the status.
    static const std::regex summary(R"(^the installation finished after (\d+\.\d{3}) s: (\d+\.\d{3}) s waiting for )"
                                    R"(outside programs, (\d+\.\d{3}) s in set pauses, 0\.000 s for answers, )"
                                    R"((\d+\.\d{3}) s of its own work$)");
    std::smatch parts;
    std::size_t summaries = 0;
    for (const std::string& line : lines) {
      if (!std::regex_match(line, parts, summary)) continue;
      ++summaries;
      EXPECT_GE(std::stod(parts[3].str()), 0.5) << "the pause before the finished page";
      EXPECT_NEAR(std::stod(parts[1].str()),
                  std::stod(parts[2].str()) + std::stod(parts[3].str()) + std::stod(parts[4].str()), 0.0025);
    }
    EXPECT_EQ(summaries, 1u);
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(R"(exit 0 \(finished\) after \d+\.\d{3} s, at most [1-9]\d* KiB in memory)")))
        << lines.back();
  }
  // Kept beside the screenshots, as an example of what an administrator finds.
  fs::create_directories(kScreenshots);
  fs::copy_file(testing_support::SetupRecordPath(), kScreenshots / "VantorSetup-example.log",
                fs::copy_options::overwrite_existing);
}

TEST(Wizard, ARecordThatCannotBeWrittenChangesNothing) {
  const fs::path record = testing_support::SetupRecordPath();
  ASSERT_TRUE(fs::create_directories(record));
  robot::Process p = Start(kSetup, L"-s");
  EXPECT_EQ(ExitCode(p), static_cast<DWORD>(kExitFinished));
  EXPECT_EQ(ReadText(InstallFolder() / "readme.txt"), ReadText(TreePath(VANTOR_SAMPLE_PAYLOAD) / "setupdir" / "readme.txt"));
  EXPECT_TRUE(fs::is_directory(record));
  EXPECT_TRUE(fs::is_empty(record));
}

// The record is kept where only administrators write, whoever runs the program: its folder is made
// closed to others, one that others may change is closed to them first, and a link at its name is
// never written through (the record then goes to the Windows folder's "Temp", and says why).
TEST(Wizard, TheRecordIsKeptWhereOnlyAdministratorsWrite) {
  const fs::path record = testing_support::SetupRecordPath();
  const fs::path folder = record.parent_path();
  wchar_t windows[MAX_PATH + 1] = {};
  ASSERT_NE(::GetSystemWindowsDirectoryW(windows, MAX_PATH + 1), 0u);
  const fs::path elsewhere = fs::path(windows) / L"Temp" / L"VantorSetup.log";
  testing_support::TempDir mine;
  const struct {
    const char* what;
    std::function<bool(robot::FolderLink&)> make;
    fs::path kept;
    const char* note;
  } cases[] = {
      {"no folder", [&](robot::FolderLink&) { return true; }, record, nullptr},
      {"a folder anyone may change",
       [&](robot::FolderLink&) { return fs::create_directories(folder) && robot::LetEveryoneChange(folder); }, record,
       "the record's folder was open to others"},
      {"a link to a folder of a user's", [&](robot::FolderLink& link) { return link.Make(folder, mine.path()); },
       elsewhere, "cannot be used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    robot::FolderLink link;
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::remove(elsewhere, ec);
    ASSERT_TRUE(c.make(link));
    robot::Process p = Start(kSetup, L"-s");
    EXPECT_EQ(ExitCode(p), static_cast<DWORD>(kExitFinished));
    const std::string text = ReadText(c.kept);
    EXPECT_NE(text.find("exit 0 (finished)"), std::string::npos) << "no record at " << c.kept;
    if (c.note) {
      EXPECT_NE(text.find(c.note), std::string::npos) << text.substr(0, 600);
    }
    if (c.kept == record) {
      EXPECT_FALSE(robot::EveryoneMayWrite(folder)) << robot::AccessListOf(folder);
    }
    EXPECT_TRUE(fs::is_empty(mine.path())) << "the record was written through the link";
  }
}

}  // namespace
