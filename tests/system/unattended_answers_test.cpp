// What the installation does with its questions when nobody may answer them, and the session
// manager's list of files to replace at the next start as this program edits it.
#include <gtest/gtest.h>

#include <string>

#include "system/questions.h"
#include "system/restart_replace.h"

namespace {

TEST(Questions, AreAskedByWhoMayAnswer) {
  // Every question: a person is asked and waited for; an unattended run asks and answers itself after
  // 10 minutes; with nobody there no window is made and the answer is given at once.
  for (int q = 0; q < kQuestionCount; ++q) {
    const Question question = static_cast<Question>(q);
    SCOPED_TRACE(QuestionName(question));
    const Asking person = HowToAsk(question, Presence::kPerson);
    const Asking unattended = HowToAsk(question, Presence::kUnattended);
    const Asking nobody = HowToAsk(question, Presence::kNobody);
    EXPECT_TRUE(person.shown);
    EXPECT_EQ(person.answerAfterMs, 0u);
    EXPECT_TRUE(unattended.shown);
    EXPECT_EQ(unattended.answerAfterMs, 600000u);
    EXPECT_FALSE(nobody.shown);
    EXPECT_EQ(unattended.answer, nobody.answer) << "one answer for both";
  }
  // The one question with two buttons is answered "是" (ignore): the deployment then replaces the
  // file at the next start or gives it up, and never asks again.
  EXPECT_EQ(HowToAsk(Question::kRetryOrIgnore, Presence::kNobody).answer, kAnswerYes);
  EXPECT_EQ(HowToAsk(Question::kUpdateDeferral, Presence::kNobody).answer, kAnswerOk);
}

TEST(PendingRenames, SplitAndJoinKeepEveryString) {
  // A deletion (an empty destination) between two renames, and the list's end.
  const std::u16string value(u"\\??\\C:\\c\0\0\\??\\C:\\a\0!\\??\\C:\\b\0\0", 30);
  const PendingRenames strings = SplitMultiString(value);
  ASSERT_EQ(strings.size(), 4u);
  EXPECT_EQ(strings[0], u"\\??\\C:\\c");
  EXPECT_EQ(strings[1], u"") << "a deletion has an empty destination";
  EXPECT_EQ(strings[3], u"!\\??\\C:\\b");
  EXPECT_EQ(JoinMultiString(strings), value);
  // Ending in a deletion.
  const std::u16string deletion(u"\\??\\C:\\c\0\0\0", 11);
  EXPECT_EQ(SplitMultiString(deletion), (PendingRenames{u"\\??\\C:\\c", u""}));
  EXPECT_EQ(JoinMultiString(SplitMultiString(deletion)), deletion);
}

bool SameIgnoringAsciiCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

TEST(PendingRenames, OnlyThisProgramsReplacementsOfTheTargetAreTakenOut) {
  const std::u16string target = u"C:\\Windows\\System32\\ZevaKey.dll";
  const std::u16string ours = u"\\??\\C:\\Windows\\System32\\~ezp1a4-3.tmp";
  const struct Case {
    const char* what;
    PendingRenames before;
    PendingRenames after;
    std::size_t taken;
  } cases[] = {
      {"ours, written by MoveFileEx", {ours, u"!\\??\\C:\\Windows\\System32\\ZevaKey.dll"}, {}, 1},
      {"ours, other letter case", {ours, u"!\\??\\c:\\windows\\system32\\zevakey.DLL"}, {}, 1},
      {"another program's file to the same target",
       {u"\\??\\C:\\Temp\\new.dll", u"!\\??\\C:\\Windows\\System32\\ZevaKey.dll"},
       {u"\\??\\C:\\Temp\\new.dll", u"!\\??\\C:\\Windows\\System32\\ZevaKey.dll"}, 0},
      {"another name in the target's folder",
       {u"\\??\\C:\\Windows\\System32\\~ezp1a4.tmp", u"!\\??\\C:\\Windows\\System32\\ZevaKey.dll"},
       {u"\\??\\C:\\Windows\\System32\\~ezp1a4.tmp", u"!\\??\\C:\\Windows\\System32\\ZevaKey.dll"}, 0},
      {"a copy name in another folder",
       {u"\\??\\C:\\Temp\\~ezp1a4-3.tmp", u"!\\??\\C:\\Windows\\System32\\ZevaKey.dll"},
       {u"\\??\\C:\\Temp\\~ezp1a4-3.tmp", u"!\\??\\C:\\Windows\\System32\\ZevaKey.dll"}, 0},
      {"ours to another target", {ours, u"!\\??\\C:\\Windows\\System32\\Other.dll"},
       {ours, u"!\\??\\C:\\Windows\\System32\\Other.dll"}, 0},
      {"a deletion of our copy", {ours, u""}, {ours, u""}, 0},
      {"two runs' schedules among others, the others kept in order",
       {u"\\??\\C:\\x", u"", ours, u"!\\??\\C:\\Windows\\System32\\ZevaKey.dll", u"\\??\\C:\\y", u"!\\??\\C:\\z",
        u"\\??\\C:\\Windows\\System32\\~ezp99-1.tmp", u"!\\??\\C:\\Windows\\System32\\ZevaKey.dll"},
       {u"\\??\\C:\\x", u"", u"\\??\\C:\\y", u"!\\??\\C:\\z"}, 2},
      {"a damaged list ending in a source", {u"\\??\\C:\\x", u"", ours},
       {u"\\??\\C:\\x", u"", ours}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HoldsReplacementOf(c.before, target, SameIgnoringAsciiCase), c.taken > 0) << c.what;
    PendingRenames renames = c.before;
    const auto taken = TakeOutReplacementsOf(renames, target, SameIgnoringAsciiCase);
    EXPECT_EQ(taken.size(), c.taken) << c.what;
    EXPECT_EQ(renames, c.after) << c.what;
  }
}

TEST(PendingRenames, OnlyADeletionOfTheFileItselfCounts) {
  const std::u16string file = u"C:\\Program Files\\Vantor\\ZevaCore.dll";
  const struct Case {
    const char* what;
    PendingRenames renames;
    bool deletes;
  } cases[] = {
      {"a deletion, written by MoveFileEx", {u"\\??\\C:\\Program Files\\Vantor\\ZevaCore.dll", u""}, true},
      {"other letter case", {u"\\??\\c:\\program files\\vantor\\zevacore.DLL", u""}, true},
      {"among others", {u"\\??\\C:\\x", u"!\\??\\C:\\y", u"\\??\\C:\\Program Files\\Vantor\\ZevaCore.dll", u""}, true},
      {"a replacement of it is no deletion",
       {u"\\??\\C:\\Program Files\\Vantor\\~ezp1-1.tmp", u"!\\??\\C:\\Program Files\\Vantor\\ZevaCore.dll"}, false},
      {"a rename of it elsewhere is no deletion",
       {u"\\??\\C:\\Program Files\\Vantor\\ZevaCore.dll", u"!\\??\\C:\\Temp\\ZevaCore.dll"}, false},
      {"a deletion of another file in its folder", {u"\\??\\C:\\Program Files\\Vantor\\ZevaCore.dll.old", u""}, false},
      {"the empty string as a source is no pair's", {u"", u"\\??\\C:\\Program Files\\Vantor\\ZevaCore.dll", u""}, false},
      {"a damaged list ending in the file", {u"\\??\\C:\\x", u"", u"\\??\\C:\\Program Files\\Vantor\\ZevaCore.dll"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(DeletesAtNextStart(c.renames, file, SameIgnoringAsciiCase), c.deletes) << c.what;
}

}  // namespace
