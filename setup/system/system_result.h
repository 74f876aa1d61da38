// What a call into the system did: done, or what failed and the Windows error behind it. Every
// step of the system and legacy layers that can fail returns one, so that the line the run's record
// gets names the failure rather than only saying that there was one. Portable, small enough to
// copy, and never throws.
#pragma once

#include <string>

class [[nodiscard]] SystemResult {
 public:
  static SystemResult Done() { return SystemResult(nullptr, 0); }
  // what is a static text that names the failed call or step: "RegSetValueExW", "the key's name has
  // no UTF-16 form". error is the Windows error behind it (a system error code, or an HRESULT for a
  // COM call); 0 when the failure has none.
  static SystemResult Failed(const char* what, unsigned long error);

  bool ok() const { return what_ == nullptr; }
  explicit operator bool() const { return ok(); }
  // "" when done.
  const char* what() const { return what_ ? what_ : ""; }
  // 0 when done, or when no Windows error is behind the failure.
  unsigned long error() const { return error_; }
  // For the record: "done", "RegSetValueExW (error 5)", or what alone when there is no error. An
  // HRESULT, whose top bit is set, is written in hex: "IPersistFile::Save (error 0x80070003)".
  std::string Describe() const;

 private:
  SystemResult(const char* what, unsigned long error) : what_(what), error_(error) {}

  const char* what_;  // nullptr when done
  unsigned long error_;
};
