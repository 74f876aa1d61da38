// Whether an elevated program may trust a file or folder, decided over security descriptors of the
// test's making: the shapes Windows gives its own folders, the ones an ordinary user can make, and
// what Wine shows (every file the Wine user's, permissions from the file's mode).
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "system/file_trust.h"

namespace {

constexpr char kUser[] = "S-1-5-21-1004336348-1177238915-682003330-1001";
constexpr char kWineUser[] = "S-1-5-21-0-0-0-1000";
constexpr char kUsers[] = "S-1-5-32-545";
constexpr char kAuthenticatedUsers[] = "S-1-5-11";
constexpr char kEveryone[] = "S-1-1-0";

// Masks as Windows shows them.
constexpr std::uint32_t kFull = 0x1f01ff;
constexpr std::uint32_t kModify = 0x1301bf;
constexpr std::uint32_t kReadExecute = 0x1200a9;
constexpr std::uint32_t kAddFolder = 0x4;  // "create folders / append data" alone
constexpr std::uint32_t kAddFile = 0x2;

PlaceSecurity Folder(std::string owner, std::vector<AllowEntry> allowed) {
  PlaceSecurity p;
  p.exists = p.isFolder = p.readable = true;
  p.owner = std::move(owner);
  p.allowed = std::move(allowed);
  return p;
}
PlaceSecurity File(std::string owner, std::vector<AllowEntry> allowed) {
  PlaceSecurity p = Folder(std::move(owner), std::move(allowed));
  p.isFolder = false;
  return p;
}

// What Windows shows for its own places.
const PlaceSecurity kSystemDriveRoot = Folder(kSidTrustedInstaller, {{kSidSystem, kFull},
                                                                     {kSidAdministrators, kFull},
                                                                     {kUsers, kReadExecute},
                                                                     {kAuthenticatedUsers, kAddFolder},
                                                                     {kAuthenticatedUsers, 0xe0010000, true}});
const PlaceSecurity kProgramFiles = Folder(kSidTrustedInstaller, {{kSidTrustedInstaller, kFull},
                                                                  {kSidSystem, kModify},
                                                                  {kSidAdministrators, kModify},
                                                                  {kUsers, kReadExecute},
                                                                  {kSidCreatorOwner, 0x10000000, true}});
// Made by an installer that ran elevated: inherited from Program Files.
const PlaceSecurity kInstalledFolder = Folder(kSidAdministrators, {{kSidTrustedInstaller, kFull},
                                                                   {kSidSystem, kFull},
                                                                   {kSidAdministrators, kFull},
                                                                   {kUsers, kReadExecute}});
const PlaceSecurity kInstalledFile = File(kSidAdministrators, {{kSidSystem, kFull},
                                                               {kSidAdministrators, kFull},
                                                               {kUsers, kReadExecute}});

class FakeReader : public SecurityReader {
 public:
  std::map<std::string, PlaceSecurity> places;
  std::map<char, DriveKind> drives{{'C', DriveKind::kFixed}, {'D', DriveKind::kFixed}};
  std::vector<std::string> asked;

  PlaceSecurity Read(const std::string& path) override {
    asked.push_back(path);
    auto found = places.find(path);
    return found != places.end() ? found->second : PlaceSecurity{};
  }
  DriveKind Drive(char letter) override {
    auto found = drives.find(letter);
    return found != drives.end() ? found->second : DriveKind::kNone;
  }
};

// An uninstaller where SecEngine's lies, with each place as a case makes it.
FakeReader SecEngineOn(char drive, const PlaceSecurity& root, const PlaceSecurity& programFiles,
                       const PlaceSecurity& kinsec, const PlaceSecurity& folder, const PlaceSecurity& file) {
  const std::string d(1, drive);
  FakeReader r;
  r.places[d + ":\\"] = root;
  r.places[d + ":\\Program Files"] = programFiles;
  r.places[d + ":\\Program Files\\Kinsec"] = kinsec;
  r.places[d + ":\\Program Files\\Kinsec\\SecEngine"] = folder;
  r.places[d + ":\\Program Files\\Kinsec\\SecEngine\\uninst.exe"] = file;
  return r;
}
const char kUninstaller[] = "C:\\Program Files\\Kinsec\\SecEngine\\uninst.exe";

struct Case {
  const char* what;
  FakeReader reader;
  std::string path;
  bool trusted;
  std::string reason;  // a part of the refusal's reason
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class TrustedFileTest : public testing::TestWithParam<Case> {};

TEST_P(TrustedFileTest, Decides) {
  Case c = GetParam();
  TrustVerdict verdict = CheckTrustedFile(c.path, c.reader, TrustedPrincipals{});
  EXPECT_EQ(verdict.trusted, c.trusted) << verdict.reason;
  if (!c.trusted) {
    EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << verdict.reason;
  }
}

PlaceSecurity With(PlaceSecurity p, AllowEntry extra) {
  p.allowed.push_back(std::move(extra));
  return p;
}
PlaceSecurity OwnedBy(PlaceSecurity p, std::string owner) {
  p.owner = std::move(owner);
  return p;
}

const FakeReader kInstalled =
    SecEngineOn('C', kSystemDriveRoot, kProgramFiles, kInstalledFolder, kInstalledFolder, kInstalledFile);

INSTANTIATE_TEST_SUITE_P(
    WindowsShapes, TrustedFileTest,
    testing::Values(
        Case{"installed_by_an_administrator", kInstalled, kUninstaller, true, ""},
        Case{"separators_doubled_and_slashed", kInstalled, "C:\\Program Files\\\\Kinsec/SecEngine\\uninst.exe", true,
             ""},
        // Users may make folders in every drive root and may not touch what is inside others'.
        Case{"second_volume_folder_made_by_an_administrator",
             SecEngineOn('D', kSystemDriveRoot, kProgramFiles, kInstalledFolder, kInstalledFolder, kInstalledFile),
             "D:\\Program Files\\Kinsec\\SecEngine\\uninst.exe", true, ""},
        Case{"second_volume_folder_made_by_a_user",
             SecEngineOn('D', kSystemDriveRoot, OwnedBy(kInstalledFolder, kUser), kInstalledFolder, kInstalledFolder,
                         kInstalledFile),
             "D:\\Program Files\\Kinsec\\SecEngine\\uninst.exe", false,
             "\"D:\\Program Files\" (a folder above it) belongs to " + std::string(kUser)},
        Case{"file_owned_by_a_user",
             SecEngineOn('C', kSystemDriveRoot, kProgramFiles, kInstalledFolder, kInstalledFolder,
                         OwnedBy(kInstalledFile, kUser)),
             kUninstaller, false, "belongs to"},
        Case{"file_writable_by_users",
             SecEngineOn('C', kSystemDriveRoot, kProgramFiles, kInstalledFolder, kInstalledFolder,
                         With(kInstalledFile, {kUsers, 0x2})),
             kUninstaller, false, "can be changed by Users (S-1-5-32-545)"},
        Case{"file_that_users_may_rename",
             SecEngineOn('C', kSystemDriveRoot, kProgramFiles, kInstalledFolder, kInstalledFolder,
                         With(kInstalledFile, {kAuthenticatedUsers, rights::kDelete})),
             kUninstaller, false, "Authenticated Users"},
        Case{"library_can_be_put_beside_it",
             SecEngineOn('C', kSystemDriveRoot, kProgramFiles, kInstalledFolder,
                         With(kInstalledFolder, {kUsers, kAddFile}), kInstalledFile),
             kUninstaller, false, "(the folder it is in) can be changed by Users"},
        Case{"local_folder_can_be_put_beside_it",
             SecEngineOn('C', kSystemDriveRoot, kProgramFiles, kInstalledFolder,
                         With(kInstalledFolder, {kUsers, kAddFolder}), kInstalledFile),
             kUninstaller, false, "(the folder it is in)"},
        Case{"folder_above_may_get_new_folders",
             SecEngineOn('C', kSystemDriveRoot, kProgramFiles, With(kInstalledFolder, {kUsers, kAddFile | kAddFolder}),
                         kInstalledFolder, kInstalledFile),
             kUninstaller, true, ""},
        Case{"folder_above_users_may_modify",
             SecEngineOn('C', kSystemDriveRoot, kProgramFiles, With(kInstalledFolder, {kAuthenticatedUsers, kModify}),
                         kInstalledFolder, kInstalledFile),
             kUninstaller, false, "\"C:\\Program Files\\Kinsec\" (a folder above it) can be changed by Authenticated"},
        Case{"folder_above_users_may_delete_inside",
             SecEngineOn('C', kSystemDriveRoot, kProgramFiles, With(kInstalledFolder, {kUsers, rights::kDeleteChild}),
                         kInstalledFolder, kInstalledFile),
             kUninstaller, false, "can be changed by Users"},
        Case{"only_for_what_is_made_inside",
             SecEngineOn('C', kSystemDriveRoot, kProgramFiles, kInstalledFolder,
                         With(kInstalledFolder, {kEveryone, kFull, true}), kInstalledFile),
             kUninstaller, true, ""},
        Case{"creator_owner_entry",
             SecEngineOn('C', kSystemDriveRoot, kProgramFiles, kInstalledFolder,
                         With(kInstalledFolder, {kSidCreatorOwner, kFull}), kInstalledFile),
             kUninstaller, true, ""},
        Case{"owner_rights_of_a_trusted_owner",
             SecEngineOn('C', kSystemDriveRoot, kProgramFiles, kInstalledFolder, kInstalledFolder,
                         With(kInstalledFile, {kSidOwnerRights, kFull})),
             kUninstaller, true, ""},
        Case{"generic_write_for_everyone",
             SecEngineOn('C', kSystemDriveRoot, kProgramFiles, kInstalledFolder, kInstalledFolder,
                         With(kInstalledFile, {kEveryone, rights::kGenericWrite})),
             kUninstaller, false, "Everyone (S-1-1-0)"},
        Case{"no_access_list",
             [] {
               PlaceSecurity open = kInstalledFolder;
               open.allowed.clear();
               open.nullAccessList = true;
               return SecEngineOn('C', kSystemDriveRoot, kProgramFiles, open, kInstalledFolder, kInstalledFile);
             }(),
             kUninstaller, false, "has no access list"},
        Case{"security_unreadable",
             [] {
               PlaceSecurity unreadable = kInstalledFile;
               unreadable.readable = false;
               return SecEngineOn('C', kSystemDriveRoot, kProgramFiles, kInstalledFolder, kInstalledFolder, unreadable);
             }(),
             kUninstaller, false, "cannot be read"},
        Case{"link_on_the_way",
             [] {
               PlaceSecurity link = kInstalledFolder;
               link.isLink = true;
               return SecEngineOn('C', kSystemDriveRoot, kProgramFiles, link, kInstalledFolder, kInstalledFile);
             }(),
             kUninstaller, false, "\"C:\\Program Files\\Kinsec\" (a folder above it) is a link"},
        Case{"file_missing",
             [] {
               FakeReader r = kInstalled;
               r.places.erase(kUninstaller);
               return r;
             }(),
             kUninstaller, false, "is not there"},
        Case{"a_folder_in_the_file_s_place",
             SecEngineOn('C', kSystemDriveRoot, kProgramFiles, kInstalledFolder, kInstalledFolder, kInstalledFolder),
             kUninstaller, false, "is a folder"}));

// What Wine shows: every file the Wine user's, who also owns the system folder; the file's mode gives
// Everyone read or write.
INSTANTIATE_TEST_SUITE_P(
    WineShapes, TrustedFileTest,
    testing::Values(
        Case{"wine_user_s_own_files_are_not_trusted_unless_it_owns_the_system",
             SecEngineOn('C', Folder(kWineUser, {{kSidSystem, kFull}, {kWineUser, kFull}, {kEveryone, kReadExecute}}),
                         Folder(kWineUser, {{kSidSystem, kFull}, {kWineUser, kFull}, {kEveryone, kReadExecute}}),
                         Folder(kWineUser, {{kSidSystem, kFull}, {kWineUser, kFull}, {kEveryone, kReadExecute}}),
                         Folder(kWineUser, {{kSidSystem, kFull}, {kWineUser, kFull}, {kEveryone, kReadExecute}}),
                         File(kWineUser, {{kSidSystem, kFull}, {kWineUser, kFull}, {kEveryone, kReadExecute}})),
             kUninstaller, false, "belongs to S-1-5-21-0-0-0-1000"}));

// Paths that never name a trusted file, whatever the security: the reader is not even asked.
class PathFormTest : public testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(PathFormTest, IsRefused) {
  FakeReader reader = kInstalled;
  reader.drives['E'] = DriveKind::kRemovable;
  reader.drives['N'] = DriveKind::kRemote;
  TrustVerdict verdict = CheckTrustedFile(GetParam().first, reader, TrustedPrincipals{});
  EXPECT_FALSE(verdict.trusted);
  EXPECT_NE(verdict.reason.find(GetParam().second), std::string::npos) << verdict.reason;
  EXPECT_TRUE(reader.asked.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathFormTest,
    testing::Values(std::pair{"\\\\server\\share\\SecEngine\\uninst.exe", "network share"},
                    std::pair{"//server/share/uninst.exe", "network share"},
                    std::pair{"\\\\?\\C:\\Program Files\\Kinsec\\SecEngine\\uninst.exe", "network share or a device"},
                    std::pair{"uninst.exe", "not a full path"},
                    std::pair{"Kinsec\\SecEngine\\uninst.exe", "not a full path"},
                    std::pair{"C:uninst.exe", "not a full path"},
                    std::pair{"\\Program Files\\Kinsec\\SecEngine\\uninst.exe", "not a full path"},
                    std::pair{"C:\\Program Files\\Kinsec\\SecEngine\\..\\..\\..\\Users\\x.exe", "not a full path"},
                    std::pair{"C:\\Program Files\\Kinsec\\SecEngine\\.\\uninst.exe", "not a full path"},
                    std::pair{"C:\\Program Files\\Kinsec\\SecEngine\\uninst.exe:payload", "not a full path"},
                    std::pair{"C:\\", "names no file"},
                    std::pair{"", "not a full path"},
                    std::pair{"E:\\Program Files\\Kinsec\\SecEngine\\uninst.exe", "removable drive"},
                    std::pair{"N:\\Program Files\\Kinsec\\SecEngine\\uninst.exe", "network drive"},
                    std::pair{"Q:\\Program Files\\Kinsec\\SecEngine\\uninst.exe", "not on a fixed local drive"}));

TEST(TrustedFile, NamesBeyondAsciiAreWholeComponents) {
  // "é" and "乗" (whose code page 936 form ends in 0x5C) neither end a component nor swallow the
  // separator after them.
  const std::string folder = "C:\\Program Files\\José\\乗";
  FakeReader reader;
  reader.places["C:\\"] = kSystemDriveRoot;
  reader.places["C:\\Program Files"] = kProgramFiles;
  reader.places["C:\\Program Files\\José"] = kInstalledFolder;
  reader.places[folder] = kInstalledFolder;
  reader.places[folder + "\\uninst.exe"] = kInstalledFile;
  TrustVerdict verdict = CheckTrustedFile(folder + "\\uninst.exe", reader, TrustedPrincipals{});
  EXPECT_TRUE(verdict.trusted) << verdict.reason;
  EXPECT_EQ(reader.asked, (std::vector<std::string>{"C:\\", "C:\\Program Files", "C:\\Program Files\\José", folder,
                                                    folder + "\\uninst.exe"}));
}

TEST(TrustedFile, OwnerOfTheSystemFolderIsTrustedWhereTheCallerSaysSo) {
  // Under Wine the Wine user owns the system folder, so its files are as trusted as the system's; a
  // file whose mode lets everyone write is not.
  const PlaceSecurity wineFolder = Folder(kWineUser, {{kSidSystem, kFull}, {kWineUser, kFull}, {kEveryone, kReadExecute}});
  const PlaceSecurity wineFile = File(kWineUser, {{kSidSystem, kFull}, {kWineUser, kFull}, {kEveryone, kReadExecute}});
  TrustedPrincipals withWine;
  withWine.sids.insert(kWineUser);
  FakeReader readable = SecEngineOn('C', wineFolder, wineFolder, wineFolder, wineFolder, wineFile);
  EXPECT_TRUE(CheckTrustedFile(kUninstaller, readable, withWine).trusted);
  FakeReader everyoneWrites =
      SecEngineOn('C', wineFolder, wineFolder, wineFolder, With(wineFolder, {kEveryone, kFull}), wineFile);
  TrustVerdict verdict = CheckTrustedFile(kUninstaller, everyoneWrites, withWine);
  EXPECT_FALSE(verdict.trusted);
  EXPECT_NE(verdict.reason.find("Everyone"), std::string::npos) << verdict.reason;
}

TEST(TrustedFolder, OnlyTheFolderItselfCounts) {
  // A working folder inside a person's temporary folder: the folders above are the person's.
  const std::string temp = "C:\\Users\\lee\\AppData\\Local\\Temp";
  const PlaceSecurity personal = Folder(kUser, {{kSidSystem, kFull}, {kSidAdministrators, kFull}, {kUser, kFull}});
  struct {
    const char* what;
    PlaceSecurity folder;
    bool trusted;
  } cases[] = {
      {"made private by the setup program",
       Folder(kSidAdministrators, {{kSidSystem, kFull}, {kSidAdministrators, kFull}}), true},
      {"made private by SYSTEM", Folder(kSidSystem, {{kSidSystem, kFull}, {kSidAdministrators, kFull}}), true},
      {"made by the person", personal, false},
      {"ours, but the person may add files",
       Folder(kSidAdministrators, {{kSidSystem, kFull}, {kSidAdministrators, kFull}, {kUser, kAddFile}}), false},
  };
  for (const auto& c : cases) {
    FakeReader reader;
    reader.places[temp] = personal;
    reader.places[temp + "\\VantorSetup-1"] = c.folder;
    EXPECT_EQ(CheckTrustedFolder(temp + "\\VantorSetup-1", reader, TrustedPrincipals{}).trusted, c.trusted) << c.what;
    EXPECT_EQ(reader.asked, std::vector<std::string>{temp + "\\VantorSetup-1"}) << c.what;
  }
}

}  // namespace
