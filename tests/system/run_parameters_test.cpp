// The parameters a program of the install sequence is started with: the first "%s" becomes the
// folder, textually, and what does not fit the buffer of 260 UTF-16 units is refused rather than cut.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "system/run_program.h"

namespace {

struct Case {
  const char* what;
  std::string format;
  std::string directory;
  std::optional<std::string> expected;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class ExpandRunParametersTest : public testing::TestWithParam<Case> {};

TEST_P(ExpandRunParametersTest, Expands) {
  const Case& c = GetParam();
  EXPECT_EQ(ExpandRunParameters(c.format, c.directory), c.expected);
}

const std::string kDir = "C:\\Program Files\\Vantor";

// Texts of a given length: the last position that fits and the first that does not.
std::string Fill(std::size_t n) { return std::string(n, 'x'); }
// The same in characters of three UTF-8 bytes and one UTF-16 unit each.
std::string FillWide(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += "中";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandRunParametersTest,
    testing::Values(
        Case{"no_placeholder", "-i", kDir, "-i"},
        Case{"empty_format", "", kDir, ""},
        Case{"placeholder_alone", "%s", kDir, kDir},
        Case{"quoted_placeholder", "/d \"%s\" /s", kDir, "/d \"C:\\Program Files\\Vantor\" /s"},
        Case{"only_the_first_is_replaced", "%s %s", kDir, kDir + " %s"},
        Case{"other_conversions_stay", "%d %s 100% %x", kDir, "%d " + kDir + " 100% %x"},
        Case{"percents_without_placeholder_stay", "50% %d %%", kDir, "50% %d %%"},
        Case{"doubled_percent_is_no_escape", "%%s", kDir, "%" + kDir},
        Case{"empty_directory", "a%sb", "", "ab"},
        Case{"directory_with_percent", "%s", "C:\\%s%d", "C:\\%s%d"},
        Case{"directory_beyond_ascii", "\"%s\"", "C:\\José\\乗", "\"C:\\José\\乗\""},
        Case{"counted_in_utf16_units", "%s", FillWide(259), FillWide(259)},
        Case{"one_more_utf16_unit", "%s", FillWide(260), std::nullopt},
        Case{"largest_without_placeholder", Fill(259), kDir, Fill(259)},
        Case{"one_more_without_placeholder", Fill(260), kDir, std::nullopt},
        Case{"largest_after_replacing", "%s" + Fill(259 - kDir.size()), kDir, kDir + Fill(259 - kDir.size())},
        Case{"one_more_after_replacing", "%s" + Fill(260 - kDir.size()), kDir, std::nullopt},
        Case{"long_format_shortened_by_empty_directory", "%s" + Fill(259), "", Fill(259)}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

}  // namespace
