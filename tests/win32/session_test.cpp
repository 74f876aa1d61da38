// Who may be in front of the program: an unattended run is taken as one nobody watches wherever no
// person can see its windows, whatever its window station's flags say. Wine has one session and a
// station flagged visible, so the decision is shown here over the facts the system gives.
#include <windows.h>

#include <gtest/gtest.h>

#include "win32/session.h"

namespace {

TEST(SomeoneCanSee, SessionsWhereNobodyIs) {
  const struct {
    const char* what;
    win32::Presence presence;
    bool seen;
  } cases[] = {
      {"the console's session", {true, 1ul, 1, std::nullopt}, true},
      {"a connected remote session", {true, 3ul, 1, true}, true},
      {"a disconnected remote session", {true, 3ul, 1, false}, false},
      {"session 0, its station flagged visible", {true, 0ul, 1, std::nullopt}, false},
      {"session 0 with nobody at the console", {true, 0ul, 0, std::nullopt}, false},
      {"a station a person does not see", {false, 1ul, 1, true}, false},
      {"another session, its state unknown", {true, 3ul, 1, std::nullopt}, true},
      {"the session unknown", {true, std::nullopt, 1, std::nullopt}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(win32::SomeoneCanSee(c.presence), c.seen) << c.what;
}

TEST(SomeoneCanSee, HereSomeoneIs) {
  const win32::Presence own = win32::OwnPresence();
  ASSERT_TRUE(own.session.has_value());
  EXPECT_TRUE(win32::SomeoneCanSee(own)) << "session " << *own.session << ", console " << own.consoleSession;
}

}  // namespace
