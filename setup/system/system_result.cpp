#include "system/system_result.h"

#include <cstdio>

SystemResult SystemResult::Failed(const char* what, unsigned long error) {
  // A failure always names something, so that it is never taken for done.
  return SystemResult(what && *what ? what : "failed", error);
}

std::string SystemResult::Describe() const {
  if (ok()) return "done";
  if (error_ == 0) return what_;
  char number[32];
  if (error_ & 0x80000000ul) {
    std::snprintf(number, sizeof number, " (error 0x%08lX)", error_);
  } else {
    std::snprintf(number, sizeof number, " (error %lu)", error_);
  }
  return what_ + std::string(number);
}
