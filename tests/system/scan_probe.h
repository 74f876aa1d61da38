// Exit codes of scan_probe (see scan_probe.cpp) besides the number of a failed check.
#pragma once

inline constexpr int kProbePassed = 42;
inline constexpr int kProbeUsage = 90;
inline constexpr int kProbeNotStarted = 91;
inline constexpr int kProbeTimedOut = 92;
