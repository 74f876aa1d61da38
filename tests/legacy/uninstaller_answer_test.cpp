// The pass loop that answers older uninstallers, over a scripted desk: which passes show a window and
// in which the uninstaller's process runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "legacy/uninstaller_answer.h"

namespace {

// One pass as the desk shows it: a window of the titles is open, and the uninstaller's process runs
// (asked up to twice a pass; both answers are the same).
struct Pass {
  bool window;
  bool running;
};

class ScriptedDesk : public UninstallerDesk {
 public:
  // Passes beyond the script show no window and no process.
  explicit ScriptedDesk(std::vector<Pass> script) : script_(std::move(script)) {}

  void Pause(unsigned ms) override {
    EXPECT_EQ(ms, 100u) << "a pass is 100 ms";
    ++passes;
    // A loop that never ends fails the test instead of hanging it.
    if (passes > 10000) throw std::runtime_error("the loop does not end");
  }
  std::uintptr_t FindFirstWindow(const std::vector<std::string>& titles) override {
    EXPECT_EQ(titles, std::vector<std::string>{"title"});
    return Current().window ? 42 : 0;
  }
  void ClickConfirmButtons(std::uintptr_t window) override {
    EXPECT_EQ(window, 42u);
    ++clicks;
  }
  bool IsProcessRunning(const std::string& name) override {
    EXPECT_EQ(name, "au_.exe");
    return Current().running;
  }

  int passes = 0;
  int clicks = 0;

 private:
  Pass Current() const {
    std::size_t i = static_cast<std::size_t>(passes - 1);
    return i < script_.size() ? script_[i] : Pass{false, false};
  }
  std::vector<Pass> script_;
};

std::vector<Pass> Repeat(Pass pass, int times) { return std::vector<Pass>(static_cast<std::size_t>(times), pass); }
std::vector<Pass> Then(std::vector<Pass> a, const std::vector<Pass>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(AnswerUninstaller, EndsWhenTheUninstallerIsDoneOrGivesUpWhenItNeverCame) {
  const Pass none{false, false}, window{true, false}, working{false, true}, asking{true, true};
  struct Case {
    const char* what;
    std::vector<Pass> script;
    int passes;
    int clicks;
  } cases[] = {
      {"nothing ever shows: gives up after 100 idle passes", {}, 100, 0},
      {"a window late in the idle passes is still answered", Then(Repeat(none, 99), {window}), 100, 1},
      {"a window whose process is gone ends the wait at once", {window}, 1, 1},
      {"a window that stays open is answered every pass", Then(Repeat(asking, 5), {none}), 6, 5},
      {"after a window, passes without one wait for the process", Then({asking}, Then(Repeat(working, 300), {none})),
       302, 1},
      {"the process seen at work ends the wait when it is gone", Then(Repeat(working, 3), {none}), 4, 0},
      {"the process seen late, then gone", Then(Repeat(none, 50), Then({working}, {none})), 52, 0},
      {"a window after the process was seen is answered", Then({working}, Then({asking}, {none})), 3, 1},
      {"a process of that name that never ends is waited for 10 minutes", Repeat(working, 9000), 6000, 0},
      {"an uninstaller that keeps asking is answered for 10 minutes", Repeat(asking, 9000), 6000, 6000},
  };
  for (const Case& c : cases) {
    ScriptedDesk desk(c.script);
    AnswerUninstaller(desk, {"title"});
    EXPECT_EQ(desk.passes, c.passes) << c.what;
    EXPECT_EQ(desk.clicks, c.clicks) << c.what;
  }
}

TEST(UninstallerTexts, TitlesAndButtons) {
  std::vector<std::string> older = OlderClientTitles();
  ASSERT_EQ(older.size(), 9u);
  EXPECT_EQ(older.front(), "Zeva数字证书客户端软件 3.0 卸载");
  EXPECT_EQ(older.back(), "Zeva数字证书客户端软件 3.8 卸载");

  std::vector<std::string> engine = SecEngineTitles();
  ASSERT_EQ(engine.size(), 198u);
  EXPECT_EQ(engine[0], "SecEngine安全引擎 0.0 卸载");
  EXPECT_EQ(engine[1], "SecSeal公文阅览器 0.0 卸载");
  EXPECT_EQ(engine[2 * 25], "SecEngine安全引擎 2.5 卸载");
  EXPECT_EQ(engine.back(), "SecSeal公文阅览器 9.8 卸载");

  for (const char* text : {"是", "是(&Y)", "确定", " 确定 "}) EXPECT_TRUE(IsConfirmButtonText(text)) << text;
  for (const char* text : {"否", "取消", "OK", "确", ""}) EXPECT_FALSE(IsConfirmButtonText(text)) << text;
}

TEST(NamesOwnUninstaller, KnowsOurUninstallerHoweverItIsWritten) {
  const std::string folder = "C:\\Program Files\\Vantor\\";
  struct Case {
    const char* command;
    bool ours;
  } cases[] = {
      {"C:\\Program Files\\Vantor\\uninstall.exe", true},
      {"\"C:\\Program Files\\Vantor\\uninstall.exe\"", true},
      {"c:\\PROGRAM FILES\\vantor\\UNINSTALL.EXE", true},
      {"C:\\Program Files\\Vantor\\\\uninstall.exe", true},
      {"C:\\Program Files\\Zeva\\uninstall.exe", false},
      {"C:\\Program Files\\Vantor\\uninst.exe", false},
      {"C:\\Program Files\\Vantor\\uninstall.exe /x", false},
      {"D:\\Program Files\\Vantor\\uninstall.exe", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NamesOwnUninstaller(c.command, folder), c.ours) << c.command;
}

TEST(UnquotedCommand, GivesTheFileTheCommandNames) {
  struct Case {
    const char* command;
    const char* file;
  } cases[] = {
      {"C:\\Zeva\\uninst.exe", "C:\\Zeva\\uninst.exe"},
      {"\"C:\\Program Files\\Zeva\\uninst.exe\"", "C:\\Program Files\\Zeva\\uninst.exe"},
      {"  \"C:\\Zeva\\uninst.exe\" ", "C:\\Zeva\\uninst.exe"},
      // Arguments make it name no file that is there.
      {"\"C:\\Zeva\\uninst.exe\" /x", "\"C:\\Zeva\\uninst.exe\" /x"},
      {"\"", "\""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnquotedCommand(c.command), c.file) << c.command;
}

TEST(FittingPath, RefusesWhatWouldNotFitTheBuffer) {
  EXPECT_EQ(FittingPath(std::string(259, 'a')), std::string(259, 'a'));
  EXPECT_FALSE(FittingPath(std::string(260, 'a')));
}

}  // namespace
