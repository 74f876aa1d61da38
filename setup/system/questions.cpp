#include "system/questions.h"

namespace {

struct Unattended {
  int answer;
  const char* means;
};

// What an installation nobody answers does with each question.
Unattended UnattendedAnswer(Question question) {
  switch (question) {
    case Question::kBrowserWarning: return {kAnswerOk, "\"确定\": the installation goes on"};
    case Question::kDamagedPackage: return {kAnswerOk, "\"确定\": the run goes on and ends with the damaged package's code"};
    case Question::kExtractError: return {kAnswerOk, "\"确定\": the entry is not written"};
    // "是", ignore: the deployment then does what a run without a person does with a file it cannot
    // write (replace it at the next start, or try a few times more and give it up).
    case Question::kRetryOrIgnore: return {kAnswerYes, "\"是\": the file is handled without a person"};
    case Question::kDirectoryAccess: return {kAnswerOk, "\"确定\": the run ends"};
    case Question::kKeyDriverRepair: return {kAnswerOk, "\"确定\": the installation goes on"};
    case Question::kUpdateDeferral: return {kAnswerOk, "\"立即更新\": the update goes on now"};
    case Question::kClosePrograms: return {kAnswerOk, "the listed programs are ended"};
  }
  return {kAnswerOk, "\"确定\""};
}

}  // namespace

Asking HowToAsk(Question question, Presence presence) {
  const Unattended unattended = UnattendedAnswer(question);
  switch (presence) {
    case Presence::kPerson: return {true, 0, unattended.answer, unattended.means};
    case Presence::kUnattended: return {true, kUnattendedAnswerAfterMs, unattended.answer, unattended.means};
    case Presence::kNobody: break;
  }
  return {false, 0, unattended.answer, unattended.means};
}

const char* QuestionName(Question question) {
  switch (question) {
    case Question::kBrowserWarning: return "the running-browser warning";
    case Question::kDamagedPackage: return "the damaged-package message";
    case Question::kExtractError: return "the extract error";
    case Question::kRetryOrIgnore: return "the retry-or-ignore question";
    case Question::kDirectoryAccess: return "the folder-access error";
    case Question::kKeyDriverRepair: return "the key-driver message";
    case Question::kUpdateDeferral: return "the update deferral";
    case Question::kClosePrograms: return "the close-programs dialog";
  }
  return "a question";
}
