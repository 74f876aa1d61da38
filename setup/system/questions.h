// Every question the installation can put to a person, and the one place that decides, for each, how
// it is asked: whether a window is shown at all, how long it waits for an answer, and what is
// answered when nobody does. Portable: the wizard and the run without windows both follow it, and
// tests read it without either.
#pragma once

// The questions, as their windows read.
enum class Question {
  kBrowserWarning,   // "即将开始安装,此过程会关闭浏览器..." (asked only in an interactive run)
  kDamagedPackage,   // "安装程序被损坏,请重新下载!\nCode=N"
  kExtractError,     // "EZP解压错误!" with an entry's name
  kRetryOrIgnore,    // "无法写入文件，是否忽略？" with the file
  kDirectoryAccess,  // "目录访问失败!请使用管理员权限运行本程序"
  kKeyDriverRepair,  // the key-driver maintenance's message
  kUpdateDeferral,   // "需要更新": go on now, or put the update off
  kClosePrograms,    // "CA客户端安装/升级需要关闭如下程序": end the programs listed
};
inline constexpr int kQuestionCount = 8;

// Who may answer.
enum class Presence {
  kPerson,      // an interactive run: somebody started it to be asked
  kUnattended,  // "-s" or "-fix": somebody may see the windows but nobody is expected to answer
  kNobody,      // no window station a person sees (a service, session 0): nothing is shown at all
};

// The buttons of the answers, with the values Windows gives them (IDOK, IDYES).
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerYes = 6;

// How long a window of an unattended run waits before it answers itself.
inline constexpr unsigned kUnattendedAnswerAfterMs = 10u * 60u * 1000u;

struct Asking {
  bool shown;             // a window is shown; otherwise the answer is given at once
  unsigned answerAfterMs; // 0: the window waits for a person for good; else it answers itself then
  int answer;             // the answer given without a person: the button, for a message box
  const char* means;      // what that answer does, for the record
};

Asking HowToAsk(Question question, Presence presence);

// A few words naming the question, for the record.
const char* QuestionName(Question question);
