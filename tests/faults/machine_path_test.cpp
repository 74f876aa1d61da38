// The machine Path through whole unattended installations: a value too long to take whole, one
// that the install folder would push past the limit, and an expandable one with "%SystemRoot%"
// entries. It is never cut short, keeps its type and its entries as written, and names the install
// folder once, however often the installation runs.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/exit_codes.h"
#include "fault_support.h"
#include "test_support.h"

namespace {

using namespace faults;
using testing_support::TreePath;

const fs::path kSetup = TreePath(VANTOR_SETUP_EXE);
const char kEnvironment[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

struct RawValue {
  DWORD type = REG_NONE;
  std::string bytes;
  bool operator==(const RawValue& o) const { return type == o.type && bytes == o.bytes; }
};

void PrintTo(const RawValue& v, std::ostream* out) {
  *out << "type " << v.type << ", " << v.bytes.size() << " bytes: "
       << (v.bytes.size() > 120 ? v.bytes.substr(0, 60) + "..." + v.bytes.substr(v.bytes.size() - 60) : v.bytes);
}

std::optional<RawValue> ReadPath() {
  win32::UniqueRegKey key;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEnvironment, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return std::nullopt;
  RawValue v;
  DWORD size = 0;
  if (::RegQueryValueExA(key.get(), "Path", nullptr, &v.type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  v.bytes.resize(size);
  if (::RegQueryValueExA(key.get(), "Path", nullptr, &v.type, reinterpret_cast<BYTE*>(v.bytes.data()), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  v.bytes.resize(size);
  while (!v.bytes.empty() && v.bytes.back() == '\0') v.bytes.pop_back();  // as stored, with or without its NUL
  return v;
}

void WritePath(const std::string& text, DWORD type) {
  win32::UniqueRegKey key;
  ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kEnvironment, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(::RegSetValueExA(key.get(), "Path", 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
            ERROR_SUCCESS);
}

// Entries of other software until the value is `length` bytes long.
std::string PathOfLength(std::size_t length) {
  std::string path = "%SystemRoot%\\system32;%SystemRoot%";
  for (int i = 0; path.size() < length; ++i) path += ";C:\\Tools\\package" + std::to_string(i) + "\\bin";
  path.resize(length);
  if (path.back() == ';') path.back() = 'x';  // an entry, not an empty one, at the end
  return path;
}

void InstallSilently() {
  robot::Process p = Start(kSetup, L"-s");
  DWORD exit_code = 0;
  EXPECT_TRUE(RunToTheEnd(p, &exit_code).empty());
  EXPECT_EQ(exit_code, static_cast<DWORD>(kExitFinished));
  EndSuitePrograms();
}

TEST(MachinePath, TwoInstallationsNameTheFolderOnceAndNeverCutThePath) {
  const std::string ours = InstallFolder().string();
  struct Case {
    const char* what;
    std::string before;
    DWORD type;
    std::string after;  // "" when the value stays exactly as it was
  } cases[] = {
      {"expandable, with %SystemRoot% entries", "%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\System32\\Wbem",
       REG_EXPAND_SZ, "%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\System32\\Wbem;" + ours},
      {"40,000 bytes, too long to take whole", PathOfLength(40000), REG_EXPAND_SZ, ""},
      {"room for everything but the install folder", PathOfLength(32767 - ours.size()), REG_EXPAND_SZ, ""},
      {"a plain string with room to spare", PathOfLength(32000), REG_SZ, ""},
  };
  // The last one has room: it gets the folder, written back expandable.
  cases[3].after = cases[3].before + ";" + ours;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WritePath(c.before, c.type);
    const RawValue expected = c.after.empty() ? RawValue{c.type, c.before} : RawValue{REG_EXPAND_SZ, c.after};
    for (int run = 1; run <= 2; ++run) {
      InstallSilently();
      EXPECT_EQ(ReadPath(), expected) << "after run " << run;
    }
    // The administrator reads in the record when the folder could not be put on the Path.
    const std::string record = Record();
    const std::size_t said = record.rfind("Path: ");
    ASSERT_NE(said, std::string::npos);
    EXPECT_EQ(record.compare(said, 21, "Path: left as it is: ") == 0, c.after.empty())
        << record.substr(said, record.find('\r', said) - said);
  }
}

}  // namespace
