// Which .inf bytes name one of the key hardware ids.
#include <gtest/gtest.h>

#include <string>

#include "legacy/key_hardware_ids.h"

namespace {

std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(InfNamesKeyHardwareId, FindsAnIdInAnyCaseInEightBitTextOnly) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string bytes;
    bool names;
  } cases[] = {
      {"first id", "[Models]\r\nKey=Install, USB\\VID_04B4&PID_1234\r\n", true},
      {"fourth id in lower case", "%key%=inst, usb\\vid_163c&pid_0620\r\n", true},
      {"after a NUL", "header\0\0trailer USB\\VID_6513&PID_0089"s, true},
      {"in UTF-16", "\xFF\xFE"s + Utf16("Key=Install, USB\\VID_163C&PID_0101\r\n"), false},
      {"split by a NUL", "USB\\VID_163C\0&PID_0101"s, false},
      {"another id", "USB\\VID_1234&PID_5678", false},
      {"an id's beginning only", "USB\\VID_163C&PID_06", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InfNamesKeyHardwareId(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()), c.names)
        << c.what;
  }
}

}  // namespace
