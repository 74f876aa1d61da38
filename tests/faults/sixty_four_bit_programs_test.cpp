// 64-bit programs that meet the setup program on 64-bit Windows: programs of the suite, the 64-bit
// programs of its payload, and the programs (Explorer above all) that load its 64-bit shell
// extension. The setup program that ships is 32-bit and cannot list a 64-bit program's modules: it
// knows such a program by the image path the system gives. In the 64-bit build the same programs
// are of its own kind, and the same must hold.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/exit_codes.h"
#include "fault_support.h"
#include "programs_under_test.h"
#include "test_support.h"

namespace {

using namespace faults;
using testing_support::TreePath;

const fs::path kBootstrap = TreePath(VANTOR_BOOTSTRAP_EXE);
const fs::path kPayload = TreePath(VANTOR_SAMPLE_PAYLOAD);
const fs::path kStandIn64 = TreePath(VANTOR_STANDIN_X64_EXE);

// The 64-bit stand-in, a program with a window titled with its name, as program; started with args
// and running with its window up.
robot::Process Start64BitProgram(const fs::path& program, const std::wstring& args) {
  fs::create_directories(program.parent_path());
  fs::copy_file(kStandIn64, program, fs::copy_options::overwrite_existing);
  robot::Process p = Start(program, args);
  EXPECT_NE(robot::FindTopWindow(program.stem().wstring(), p.id(), kShort), nullptr) << program << " did not come up";
  return p;
}

// Another build of a library: the same code with another header checksum, which Windows does not
// check when it loads a program's library.
Bytes AnotherBuildOf(Bytes library) {
  if (library.size() < 0x40) return library;
  const std::uint32_t header = library[0x3C] | library[0x3D] << 8 | library[0x3E] << 16 |
                               static_cast<std::uint32_t>(library[0x3F]) << 24;
  const std::size_t checksum = std::size_t{header} + 4 + 20 + 64;  // signature, file header, optional header
  if (checksum < library.size()) library[checksum] ^= 0x5A;
  return library;
}

TEST(SixtyFourBitPrograms, AreFoundByTheirImagesWithNobodyThere) {
  // After a first installation (the installed_suite fixture's), with no program of the suite running.
  ASSERT_TRUE(testing_support::SuiteInstalledHere());

  // A 64-bit program of the suite runs from a folder of its own; an earlier 64-bit driver installer
  // of the payload still runs from the install folder; a 64-bit program outside the suite has an
  // earlier build of the 64-bit shell extension loaded.
  const fs::path setupdir = kPayload / "setupdir";
  const fs::path installer = InstallFolder() / "woqiDriver" / "x64" / "DPInst64.exe";
  const fs::path extension = InstallFolder() / "x64shell" / "OstraneShellx64.dll";
  const Bytes extension_payload = ReadFileBytes(setupdir / "x64shell" / "OstraneShellx64.dll");
  const Bytes extension_earlier = AnotherBuildOf(extension_payload);
  ASSERT_NE(extension_earlier, extension_payload);
  testing_support::WriteBytes(extension, extension_earlier);
  const fs::path elsewhere = fs::temp_directory_path() / "64-bit programs";
  robot::Process suite_program = Start64BitProgram(elsewhere / "OstraneGui.exe", L"");
  robot::Process earlier_installer = Start64BitProgram(installer, L"");
  robot::Process shell = Start64BitProgram(elsewhere / "ShellHost.exe", L"--keep-loaded=" + extension.wstring());
  for (const robot::Process* p : {&suite_program, &earlier_installer, &shell}) ASSERT_TRUE(p->Running());

  StationApart station;
  const std::size_t earlier_runs = Record().size();
  EXPECT_EQ(station.Run(kBootstrap, L"-s", kLong), static_cast<DWORD>(kExitFinished));
  std::string record = Record();
  if (record.size() > earlier_runs) record.erase(0, earlier_runs);
  EXPECT_NE(record.find("mode: no one to ask"), std::string::npos);
  EXPECT_EQ(record.find("shown: the person"), std::string::npos) << record;

  // Ended by its name.
  EXPECT_TRUE(suite_program.Wait(kShort)) << "the suite's 64-bit OstraneGui.exe still runs";
  // Named as the holder of its own image, ended, and replaced at once.
  EXPECT_NE(record.find("DPInst64.exe\" (pid "), std::string::npos) << record;
  EXPECT_TRUE(earlier_installer.Wait(kShort)) << "the earlier DPInst64.exe still runs";
  EXPECT_EQ(ReadFileBytes(installer), ReadFileBytes(setupdir / "woqiDriver" / "x64" / "DPInst64.exe"));
  // The shell extension is shared with the system's programs: left as it is, its holder left alone.
  EXPECT_NE(record.find("as it is: a library shared with other software"), std::string::npos) << record;
  EXPECT_TRUE(shell.Running());
  EXPECT_EQ(ReadFileBytes(extension), extension_earlier);
  EXPECT_EQ(SideFiles(InstallFolder()), std::vector<fs::path>{});
}

}  // namespace
