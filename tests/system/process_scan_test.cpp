// Finding and ending processes by name, and finding the programs that hold a package's files,
// over a process table of the test's own.
#include <gtest/gtest.h>

#include <utility>

#include "fake_process_table.h"
#include "system/process_scan.h"

namespace {

std::vector<std::uint32_t> Ids(const ProcessList& list) {
  std::vector<std::uint32_t> ids;
  for (const auto& e : list) ids.push_back(e.processId);
  return ids;
}

EzpIndex IndexOf(const std::vector<std::string>& names) {
  EzpIndex index;
  for (const auto& n : names) index[n].name = n;
  return index;
}

TEST(ProcessPathMatchesName, NameRules) {
  struct Case {
    const char* path;
    const char* name;
    bool match;
  } cases[] = {
      {"C:\\Tools\\UPDATE.EXE", "update.exe", true},
      {"C:\\Tools\\update.exe", "Update.exe", false},  // a capital in the name never matches
      {"C:/Tools/update.exe", "update.exe", true},
      {"C:\\update.exe.bak", "update.exe", false},
      {"C:\\myupdate.exe", "update.exe", false},
      {"\\??\\C:\\Tools\\update.exe", "update.exe", false},  // first byte not a letter
      {"\\Device\\update.exe", "update.exe", false},
      {"", "update.exe", false},
      {"update.exe", "update.exe", false},  // no separator: empty base name
      {"C\\update.exe", "update.exe", true},  // a separator at the second character counts
      {"C:\\x", "update.exe", false},         // shorter than the name
      {"C:\\证书\\UPDATE.exe", "update.exe", true},
      {"C:\\Tools\\", "", true},  // an empty base name equals the empty name
  };
  for (const Case& c : cases) EXPECT_EQ(ProcessPathMatchesName(c.path, c.name), c.match) << c.path << " / " << c.name;
}

TEST(ProcessScanner, IsProcessRunning) {
  FakeProcessTable table;
  table.Add(10, "C:\\a\\other.exe");
  table.Add(11, "C:\\a\\UPDATE.exe");
  table.Add(12, "C:\\b\\update.exe").openable = false;
  table.Add(13, "C:\\c\\catest.exe").path_readable = false;
  ProcessScanner scanner(table);
  EXPECT_TRUE(scanner.IsProcessRunning("update.exe"));
  EXPECT_FALSE(scanner.IsProcessRunning("Update.exe"));
  EXPECT_FALSE(scanner.IsProcessRunning("catest.exe")) << "path unreadable";
  table.processes[1].terminated = true;
  EXPECT_FALSE(scanner.IsProcessRunning("update.exe")) << "the other instance cannot be opened";
}

TEST(ProcessScanner, KillProcessesByNameEndsEveryInstanceAndNothingElse) {
  FakeProcessTable table;
  table.Add(1, "C:\\s\\update.exe");
  table.Add(2, "C:\\s\\updater.exe");
  table.Add(3, "D:\\other\\Update.EXE");
  table.Add(4, "C:\\s\\myupdate.exe");
  ProcessScanner scanner(table);
  EXPECT_TRUE(scanner.KillProcessesByName("update.exe"));
  EXPECT_EQ(table.Terminated(), (std::vector<std::uint32_t>{1, 3}));
}

TEST(ProcessScanner, KillProcessesByNamesEndsEveryInstanceOfEachInOnePass) {
  FakeProcessTable table;
  table.Add(1, "C:\\s\\vantorgui.exe");
  table.Add(2, "C:\\s\\updater.exe");
  table.Add(3, "D:\\other\\Update.EXE");
  table.Add(4, "C:\\s\\VantorShell.exe");
  table.Add(5, "C:\\s\\vantor.exe.bak");
  ProcessScanner scanner(table);
  EXPECT_TRUE(scanner.KillProcessesByNames({"vantorgui.exe", "", "update.exe", "vantorshell.exe", "vantor.exe"}));
  EXPECT_EQ(table.Terminated(), (std::vector<std::uint32_t>{1, 3, 4}));
  EXPECT_EQ(table.id_listings, 1) << "the processes are listed once for all the names";
}

TEST(ProcessScanner, KillProcessesByNameTerminatesNothingWhen) {
  struct Case {
    const char* what;
    std::string name;
    bool privilege;
  } cases[] = {{"the name is empty", "", true}, {"the debug privilege is not held", "update.exe", false}};
  for (const Case& c : cases) {
    FakeProcessTable table;
    table.Add(1, "C:\\s\\update.exe");
    table.Add(2, "C:\\s\\");
    table.privilege = c.privilege;
    ProcessScanner scanner(table);
    EXPECT_TRUE(scanner.KillProcessesByName(c.name));
    EXPECT_TRUE(table.Terminated().empty()) << c.what;
  }
}

TEST(ProcessScanner, FindProcessesUsingModule) {
  FakeProcessTable table;
  table.Add(7, "C:\\p\\one.exe", {"C:\\V\\Core.DLL", "C:\\v\\core.dll"});  // listed twice
  table.Add(5, "C:\\p\\two.exe", {"c:\\v\\CORE.dll"});
  table.Add(9, "C:\\p\\three.exe", {"C:\\v\\other.dll"});
  ProcessScanner scanner(table);
  ProcessList found = scanner.FindProcessesUsingModule("C:\\v\\core.dll");
  EXPECT_EQ(Ids(found), (std::vector<std::uint32_t>{7, 5})) << "enumeration order, each process once";
  EXPECT_EQ(found[0].exePath, "C:\\p\\one.exe");

  table.privilege = false;
  ProcessScanner unprivileged(table);
  EXPECT_TRUE(unprivileged.FindProcessesUsingModule("C:\\v\\core.dll").empty());
}

TEST(ProcessScanner, FindProcessesHoldingFilesFiltersEntries) {
  // Which entries of an index are looked for in the processes' modules.
  struct Case {
    const char* entry;
    bool scanned;
  } cases[] = {
      {"\\core.dll", true},         {"\\bin\\tool.exe", true},  {"\\Winscard.dll", false},
      {"\\sub\\winscard.dll", true}, {"\\atl100.dll", false},    {"\\X.EXE", false},
      {"\\lib.DLL", false},          {"\\x.exe.bak", true},      {"\\readme.txt", false},
  };
  for (const Case& c : cases) {
    FakeProcessTable table;
    table.Add(3, "C:\\p\\holder.exe", {std::string("C:\\V\\") + (c.entry + 1)});
    ProcessScanner scanner(table);
    ProcessList found = scanner.FindProcessesHoldingFiles("C:\\V\\", IndexOf({c.entry}));
    EXPECT_EQ(found.size(), c.scanned ? 1u : 0u) << c.entry;
  }
}

TEST(ProcessScanner, FindProcessesHoldingFilesListsEachProcessOnceInFirstFoundOrder) {
  FakeProcessTable table;
  table.Add(40, "C:\\p\\b.exe", {"C:\\V\\z.dll"});
  table.Add(30, "C:\\p\\a.exe", {"C:\\V\\a.dll", "C:\\V\\b.dll", "C:\\V\\z.dll"});
  table.Add(20, "C:\\p\\c.exe", {"C:\\V\\b.dll"});
  table.Add(10, "C:\\V\\tool.exe");  // an executable of the package running from the folder
  ProcessScanner scanner(table);
  ProcessList found = scanner.FindProcessesHoldingFiles("C:\\V\\", IndexOf({"\\z.dll", "\\a.dll", "\\b.dll", "\\tool.exe"}));
  // a.dll reveals 30, b.dll then 20, tool.exe 10, z.dll 40 (entries in index order: a, b, tool, z).
  EXPECT_EQ(Ids(found), (std::vector<std::uint32_t>{30, 20, 10, 40}));
  EXPECT_EQ(found[2].exePath, "C:\\V\\tool.exe");
}

// A file the system says nobody holds (not there, or opened by nothing) is not looked for, and when
// that is so of every entry (a first installation, or a repeat while none of the suite runs) no
// process is asked anything.
TEST(ProcessScanner, FilesNobodyHoldsAreNotLookedFor) {
  struct Case {
    const char* name;
    std::set<std::string> unheld;
    std::vector<std::uint32_t> holding;
    int module_reads;
    int system_queries;
  } cases[] = {
      {"every file may be held", {}, {20, 30}, 3, 1},
      {"one file may be held", {"C:\\V\\a.dll"}, {30}, 3, 1},
      {"nobody holds any file", {"C:\\V\\a.dll", "C:\\V\\b.dll"}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProcessTable table;
    table.system_names_users = true;
    table.unheld_files = c.unheld;
    table.Add(10, "C:\\p\\bystander.exe");
    table.Add(20, "C:\\p\\a-user.exe", {"C:\\V\\a.dll"});
    table.Add(30, "C:\\p\\b-user.exe", {"C:\\V\\b.dll"});
    ProcessScanner scanner(table);
    EXPECT_EQ(Ids(scanner.FindProcessesHoldingFiles("C:\\V\\", IndexOf({"\\a.dll", "\\b.dll"}))), c.holding);
    EXPECT_EQ(table.module_reads, c.module_reads);
    EXPECT_EQ(table.system_queries, c.system_queries);
  }
}

// A 32-bit setup program cannot list a 64-bit program's modules; the system's own list of a file's
// users (the Restart Manager) names it. Where the system names nobody (Wine), only what the module
// scan sees is listed. What the system names is judged like a module match: still the process it
// named, and not protected.
TEST(ProcessScanner, HoldersOnlyTheSystemNamesAreListedAfterTheModuleScan) {
  struct Case {
    const char* name;
    bool system_names_users;
    void (*change)(FakeProcessTable&);  // after the table is made
    std::vector<std::uint32_t> holding;  // FindProcessesHoldingFiles
  } cases[] = {
      {"the system names the 64-bit holder", true, [](FakeProcessTable&) {}, {20, 40}},
      {"no Restart Manager: the module scan alone", false, [](FakeProcessTable&) {}, {20}},
      {"the 64-bit holder is a service (session 0)", true, [](FakeProcessTable& t) { t.Find(40)->session = 0; }, {20}},
      {"the 64-bit holder is critical", true, [](FakeProcessTable& t) { t.Find(40)->critical = true; }, {20}},
      {"the 64-bit holder started us", true, [](FakeProcessTable& t) { t.self.parentId = 40; }, {20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProcessTable table;
    table.system_names_users = c.system_names_users;
    table.Add(10, "C:\\p\\bystander.exe");
    table.Add(20, "C:\\V\\VantorShell.exe", {"C:\\V\\core.dll"});  // 32-bit: its modules are listed
    table.Add(40, "C:\\Windows\\explorer.exe", {"C:\\V\\x64shell\\Shellx64.dll"}).modules_listable = false;
    c.change(table);
    ProcessScanner scanner(table);
    const EzpIndex index = IndexOf({"\\core.dll", "\\VantorShell.exe", "\\x64shell\\Shellx64.dll"});
    const ProcessList found = scanner.FindProcessesHoldingFiles("C:\\V\\", index);
    EXPECT_EQ(Ids(found), c.holding);
    if (found.size() == 2) {
      EXPECT_TRUE(SameProcess(found[1], table.EntryOf(40)));
    }
    EXPECT_EQ(Ids(scanner.FindProcessesUsingModule("C:\\v\\X64SHELL\\shellx64.dll")),
              c.holding.size() == 2 ? std::vector<std::uint32_t>{40} : std::vector<std::uint32_t>{});
  }
}

// The system names a process whose id goes to a later process of the same program before the scan
// judges it: the later one is not listed.
TEST(ProcessScanner, HolderTheSystemNamedIsNotListedOnceItsIdChangedHands) {
  FakeProcessTable table;
  table.system_names_users = true;
  table.Add(40, "C:\\Windows\\explorer.exe", {"C:\\V\\core.dll"}).modules_listable = false;
  table.after_system_query = [&] { table.Reuse(40, "C:\\Windows\\explorer.exe", {"C:\\V\\core.dll"}); };
  ProcessScanner scanner(table);
  EXPECT_TRUE(scanner.FindProcessesHoldingFiles("C:\\V\\", IndexOf({"\\core.dll"})).empty());
  EXPECT_EQ(table.system_queries, 1);
}

TEST(ProcessScanner, ModuleListsAreReadOncePerProcess) {
  FakeProcessTable table;
  table.Add(1, "C:\\p\\a.exe", {"C:\\V\\x.dll"});
  table.Add(2, "C:\\p\\b.exe");
  table.Add(3, "C:\\p\\locked.exe", {"C:\\V\\x.dll"}).openable = false;
  table.Add(4, "C:\\p\\odd.exe", {"C:\\V\\x.dll"}).modules_listable = false;
  ProcessScanner scanner(table);
  EzpIndex index = IndexOf({"\\x.dll"});
  EXPECT_EQ(Ids(scanner.FindProcessesHoldingFiles("C:\\V\\", index)), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(table.module_reads, 3) << "the process that cannot be opened is not read";

  // Process 2 loads the file now, 1 unloads it, 3 can be opened now: the lists read before stand.
  table.processes[1].modules.push_back("C:\\V\\x.dll");
  table.processes[0].modules.pop_back();
  table.processes[2].openable = true;
  table.processes[3].modules_listable = true;
  EXPECT_EQ(Ids(scanner.FindProcessesHoldingFiles("C:\\V\\", index)), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(table.module_reads, 4) << "only the id that was not stored is read again";

  // Id 2 is given to a later process: its list is read anew, once.
  table.Reuse(2, "C:\\p\\b.exe", {"C:\\V\\x.dll"});
  EXPECT_EQ(Ids(scanner.FindProcessesHoldingFiles("C:\\V\\", index)), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(Ids(scanner.FindProcessesHoldingFiles("C:\\V\\", index)), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(table.module_reads, 5);
}

// A holder ends and its id goes to a later process, of the same program or another, loading the
// package's library or not. The later process is listed only on the strength of its own modules,
// with its own start time.
TEST(ProcessScanner, ReusedIdIsJudgedByTheLaterProcessOwnModules) {
  struct Case {
    const char* later_exe;
    bool later_loads_library;
  } cases[] = {
      {"C:\\p\\holder.exe", false}, {"C:\\p\\other.exe", false},
      {"C:\\p\\holder.exe", true},  {"C:\\p\\other.exe", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.later_exe) + (c.later_loads_library ? ", loads the library" : ""));
    FakeProcessTable table;
    table.Add(5, "C:\\p\\bystander.exe");
    table.Add(7, "C:\\p\\holder.exe", {"C:\\V\\core.dll"});
    ProcessScanner scanner(table);
    EzpIndex index = IndexOf({"\\core.dll"});
    ProcessList before = scanner.FindProcessesHoldingFiles("C:\\V\\", index);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_TRUE(SameProcess(before[0], table.EntryOf(7)));

    std::vector<std::string> later_modules;
    if (c.later_loads_library) later_modules.push_back("C:\\V\\core.dll");
    table.Reuse(7, c.later_exe, later_modules);
    ProcessList expected;
    if (c.later_loads_library) expected.push_back(table.EntryOf(7));
    for (ProcessList found : {scanner.FindProcessesHoldingFiles("C:\\V\\", index),
                              scanner.FindProcessesUsingModule("C:\\V\\core.dll")}) {
      ASSERT_EQ(found.size(), expected.size());
      if (!expected.empty()) {
        EXPECT_TRUE(SameProcess(found[0], expected[0]));
      }
    }
  }
}

TEST(ProcessScanner, IdChangingHandsDuringTheScanIsNotListed) {
  FakeProcessTable table;
  table.Add(7, "C:\\p\\holder.exe", {"C:\\V\\core.dll"});
  // Right after its modules are read, the holder ends and the same program starts with its id.
  bool reused = false;
  table.after_modules_read = [&](std::uint32_t id) {
    if (!std::exchange(reused, true)) table.Reuse(id, "C:\\p\\holder.exe");
  };
  ProcessScanner scanner(table);
  EXPECT_TRUE(scanner.FindProcessesHoldingFiles("C:\\V\\", IndexOf({"\\core.dll"})).empty());
}

TEST(ProcessScanner, EntriesCarryTheStartTimeOfTheListedProcess) {
  FakeProcessTable table;
  table.Add(3, "C:\\p\\a.exe", {"C:\\V\\core.dll"});
  table.Add(4, "C:\\p\\b.exe", {"C:\\V\\core.dll"});
  ProcessScanner scanner(table);
  ProcessList found = scanner.FindProcessesUsingModule("C:\\V\\core.dll");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].startTime, table.processes[0].start);
  EXPECT_EQ(found[1].startTime, table.processes[1].start);
  EXPECT_NE(found[0].startTime, found[1].startTime);
}

TEST(SameProcess, IdStartTimeAndPathMustAllAgree) {
  const ProcessEntry listed{"C:\\p\\a.exe", 7, 5000};
  struct Case {
    const char* what;
    ProcessEntry other;
    bool same;
  } cases[] = {
      {"the same", {"C:\\p\\a.exe", 7, 5000}, true},
      {"a later process of the same program with the id", {"C:\\p\\a.exe", 7, 9000}, false},
      {"another id", {"C:\\p\\a.exe", 8, 5000}, false},
      {"another path", {"C:\\p\\b.exe", 7, 5000}, false},
      {"a path in other case", {"C:\\P\\A.EXE", 7, 5000}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameProcess(listed, c.other), c.same) << c.what;
    EXPECT_EQ(SameProcess(c.other, listed), c.same) << c.what;
  }
}

// What TerminateListed does to a listed process after the scan.
TEST(ProcessScanner, TerminateListedEndsOnlyTheProcessesListed) {
  struct Case {
    const char* what;
    void (*after_scan)(FakeProcessTable&);
    bool terminated;
  } cases[] = {
      {"still running", [](FakeProcessTable&) {}, true},
      {"id reused by the same program", [](FakeProcessTable& t) { t.Reuse(7, "C:\\p\\holder.exe"); }, false},
      {"id reused by another program", [](FakeProcessTable& t) { t.Reuse(7, "C:\\p\\other.exe"); }, false},
      {"can no longer be opened", [](FakeProcessTable& t) { t.Find(7)->openable = false; }, false},
      {"path now unreadable", [](FakeProcessTable& t) { t.Find(7)->path_readable = false; }, false},
  };
  for (const Case& c : cases) {
    FakeProcessTable table;
    table.Add(7, "C:\\p\\holder.exe", {"C:\\V\\core.dll"});
    table.Add(8, "C:\\p\\second.exe", {"C:\\V\\core.dll"});
    ProcessScanner scanner(table);
    ProcessList listed = scanner.FindProcessesUsingModule("C:\\V\\core.dll");
    ASSERT_EQ(Ids(listed), (std::vector<std::uint32_t>{7, 8}));
    c.after_scan(table);
    scanner.TerminateListed(listed);
    EXPECT_EQ(table.Terminated(), c.terminated ? (std::vector<std::uint32_t>{7, 8}) : std::vector<std::uint32_t>{8})
        << c.what;
  }
}

TEST(ProcessScanner, TerminateListedPassesOverEntriesWithoutAPath) {
  FakeProcessTable table;
  table.Add(7, "C:\\p\\holder.exe").path_readable = false;
  ProcessScanner scanner(table);
  scanner.TerminateListed({{"", 7, table.processes[0].start}});
  EXPECT_TRUE(table.Terminated().empty());
}

TEST(ProcessScanner, ScanOf1024ProcessesReadsEachModuleListOnce) {
  FakeProcessTable table;
  for (std::uint32_t id = 4; id < 4 + 1024 * 4; id += 4) {
    table.Add(id, "C:\\p\\prog" + std::to_string(id) + ".exe",
              {"C:\\windows\\system32\\kernel32.dll", "C:\\V\\lib" + std::to_string(id / 4 % 200) + ".dll"});
  }
  std::vector<std::string> names;
  for (int i = 0; i < 180; ++i) names.push_back("\\lib" + std::to_string(i) + (i % 2 ? ".dll" : ".txt"));
  ProcessScanner scanner(table);
  ProcessList found = scanner.FindProcessesHoldingFiles("C:\\V\\", IndexOf(names));
  EXPECT_EQ(table.module_reads, 1024);
  EXPECT_EQ(table.start_time_queries, 0) << "nothing cached yet, nothing to check";
  EXPECT_FALSE(found.empty());
  scanner.FindProcessesHoldingFiles("C:\\V\\", IndexOf(names));
  EXPECT_EQ(table.module_reads, 1024) << "a second scan reads nothing";
  EXPECT_EQ(table.start_time_queries, 1024) << "a second scan checks each id once";
}

TEST(IsProtectedProcess, Rules) {
  // We are process 50 in session 1, started at 5000 by process 40.
  const OwnProcess self{50, 40, 5000, 1};
  auto info = [](std::uint64_t start, std::optional<std::uint32_t> session, std::optional<bool> critical,
                 std::optional<bool> service = false) {
    ProcessInfo i;
    i.exePath = "C:\\p\\x.exe";
    i.startTime = start;
    i.sessionId = session;
    i.critical = critical;
    i.service = service;
    return i;
  };
  struct Case {
    const char* what;
    std::uint32_t id;
    ProcessInfo info;
    OwnProcess self;
    bool protected_;
  } cases[] = {
      {"an ordinary process", 60, info(6000, 1, false), self, false},
      {"ourselves", 50, info(5000, 1, false), self, true},
      {"our parent", 40, info(4000, 1, false), self, true},
      {"our parent, started in the same clock tick", 40, info(5000, 1, false), self, true},
      {"a later process with our parent's id", 40, info(6000, 1, false), self, false},
      {"our parent, its start time unknown", 40, info(0, 1, false), self, true},
      {"our parent, our start time unknown", 40, info(6000, 1, false), OwnProcess{50, 40, 0, 1}, true},
      {"no parent known", 40, info(4000, 1, false), OwnProcess{50, std::nullopt, 5000, 1}, false},
      {"a critical process", 60, info(6000, 1, true), self, true},
      {"critical or not unknown", 60, info(6000, 1, std::nullopt), self, true},
      {"a service in session 0", 60, info(6000, 0, false), self, true},
      {"session unknown", 60, info(6000, std::nullopt, false), self, true},
      {"session 0 when we run in session 0", 60, info(6000, 0, false), OwnProcess{50, 40, 5000, 0}, false},
      {"session 2 when we run in session 0", 60, info(6000, 2, false), OwnProcess{50, 40, 5000, 0}, false},
      {"session 0 when our session is unknown", 60, info(6000, 0, false), OwnProcess{50, 40, 5000, std::nullopt}, true},
      {"critical when we run in session 0", 60, info(6000, 0, true), OwnProcess{50, 40, 5000, 0}, true},
      {"another user's session", 60, info(6000, 2, false), self, false},
      {"a service's process in our session", 60, info(6000, 1, false, true), self, true},
      {"a service's process when we run in session 0", 60, info(6000, 0, false, true), OwnProcess{50, 40, 5000, 0},
       true},
      {"services unknown: the session decides", 60, info(6000, 1, false, std::nullopt), self, false},
      {"services unknown, session 0 when we run there", 60, info(6000, 0, false, std::nullopt),
       OwnProcess{50, 40, 5000, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsProtectedProcess(c.id, c.info, c.self), c.protected_) << c.what;
}

// Our own process, our parent, a critical process, a process of session 0 and a service's process in
// our own session all run update.exe and have loaded the package's library, as an ordinary process
// does; each operation lists or ends only the last.
class ProtectedProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    table.Add(40, "C:\\s\\update.exe", {"C:\\V\\core.dll"});        // our parent
    table.Add(50, "C:\\s\\update.exe", {"C:\\V\\core.dll"});        // ourselves
    table.Add(60, "C:\\s\\update.exe", {"C:\\V\\core.dll"}).critical = true;
    table.Add(70, "C:\\s\\update.exe", {"C:\\V\\core.dll"}).session = 0;
    table.Add(75, "C:\\s\\update.exe", {"C:\\V\\core.dll"}).service = true;
    table.Add(80, "C:\\s\\update.exe", {"C:\\V\\core.dll"});        // ordinary
    table.self = {50, 40, table.Find(50)->start, 1};
  }
  FakeProcessTable table;
};

TEST_F(ProtectedProcesses, AreNeverListed) {
  ProcessScanner scanner(table);
  EXPECT_EQ(Ids(scanner.FindProcessesUsingModule("C:\\V\\core.dll")), std::vector<std::uint32_t>{80});
  EXPECT_EQ(Ids(scanner.FindProcessesHoldingFiles("C:\\V\\", IndexOf({"\\core.dll"}))), std::vector<std::uint32_t>{80});
  EXPECT_TRUE(scanner.IsProcessRunning("update.exe"));

  // A file held by protected processes only gets no holders: the caller asks its own question.
  table.Find(80)->modules.pop_back();
  ProcessScanner fresh(table);
  EXPECT_TRUE(fresh.FindProcessesHoldingFiles("C:\\V\\", IndexOf({"\\core.dll"})).empty());
  EXPECT_TRUE(fresh.FindProcessesUsingModule("C:\\V\\core.dll").empty());
}

TEST_F(ProtectedProcesses, AreNeverEndedByName) {
  ProcessScanner scanner(table);
  scanner.KillProcessesByName("update.exe");
  EXPECT_EQ(table.Terminated(), std::vector<std::uint32_t>{80});
}

TEST_F(ProtectedProcesses, AreNeverEndedFromAList) {
  // A list made before a process became protected, or by someone else: each entry is judged anew.
  ProcessList list;
  for (std::uint32_t id : {40, 50, 60, 70, 75, 80}) list.push_back(table.EntryOf(id));
  ProcessScanner scanner(table);
  scanner.TerminateListed(list);
  EXPECT_EQ(table.Terminated(), std::vector<std::uint32_t>{80});
}

TEST_F(ProtectedProcesses, ParentIdTakenByALaterProcessIsNotProtected) {
  table.Reuse(40, "C:\\s\\update.exe", {"C:\\V\\core.dll"});  // our parent ended; a later update.exe has its id
  ProcessScanner scanner(table);
  EXPECT_EQ(Ids(scanner.FindProcessesUsingModule("C:\\V\\core.dll")), (std::vector<std::uint32_t>{40, 80}));
  scanner.KillProcessesByName("update.exe");
  EXPECT_EQ(table.Terminated(), (std::vector<std::uint32_t>{40, 80}));
}

// Both terminating operations: KillProcessesByName, and TerminateListed of a scan's list.
struct Terminating {
  const char* name;
  void (*run)(ProcessScanner&);
} const kTerminating[] = {
    {"KillProcessesByName", [](ProcessScanner& s) { s.KillProcessesByName("update.exe"); }},
    {"TerminateListed", [](ProcessScanner& s) { s.TerminateListed(s.FindProcessesUsingModule("C:\\V\\core.dll")); }},
};

TEST(ProcessScanner, TerminatingWaitsForTheEndOfEveryProcessTerminatedBoundedInAll) {
  struct Case {
    const char* what;
    std::uint64_t delays[3];  // how long each of three processes runs on once terminated
    std::uint64_t waited;     // at least, and less than a pause more
  } cases[] = {
      {"all end at once", {0, 0, 0}, 0},
      {"they end after a while", {300, 700, 0}, 700},
      {"one never ends", {300, kNeverEnds, 0}, kEndWaitMs},
      {"none ends", {kNeverEnds, kNeverEnds, kNeverEnds}, kEndWaitMs},
  };
  for (const Terminating& op : kTerminating) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(op.name) + ": " + c.what);
      FakeProcessTable table;
      for (std::uint32_t i = 0; i < 3; ++i) {
        table.Add(10 + i, "C:\\s\\update.exe", {"C:\\V\\core.dll"}).end_delay_ms = c.delays[i];
      }
      table.Add(20, "C:\\s\\other.exe", {"C:\\V\\other.dll"});
      ProcessScanner scanner(table);
      op.run(scanner);
      EXPECT_EQ(table.Terminated(), (std::vector<std::uint32_t>{10, 11, 12}));
      for (const FakeProcess& p : table.processes) {
        EXPECT_EQ(p.terminated_at, 0u) << p.id << ": every process is terminated before the wait";
      }
      EXPECT_GE(table.now_ms, c.waited);
      EXPECT_LT(table.now_ms, c.waited + kEndPollMs);
      for (std::uint32_t i = 0; i < 3; ++i) {
        if (c.delays[i] <= c.waited) {
          EXPECT_EQ(table.Find(10 + i), nullptr) << "running on: " << 10 + i;
        }
      }
    }
  }
}

// A terminated process ends after 300 ms and the same program is started again with its id at once:
// the wait is over then, however long the later process runs, and the later one is left alone.
TEST(ProcessScanner, TerminatingDoesNotWaitForALaterProcessWithTheId) {
  for (const Terminating& op : kTerminating) {
    SCOPED_TRACE(op.name);
    FakeProcessTable table;
    table.Add(10, "C:\\s\\update.exe", {"C:\\V\\core.dll"}).end_delay_ms = kNeverEnds;
    table.after_pause = [&table] {
      if (table.now_ms >= 300 && table.Find(10)->terminated) table.Reuse(10, "C:\\s\\update.exe", {"C:\\V\\core.dll"});
    };
    ProcessScanner scanner(table);
    op.run(scanner);
    EXPECT_LT(table.now_ms, 300 + kEndPollMs);
    EXPECT_FALSE(table.Find(10)->terminated);
  }
}

TEST(ProcessScanner, OnlyTheFirst1024IdsAreExamined) {
  FakeProcessTable table;
  for (std::uint32_t id = 1; id <= 1030; ++id) table.Add(id, "C:\\p\\x" + std::to_string(id) + ".exe");
  table.Add(2000, "C:\\p\\update.exe");
  ProcessScanner scanner(table);
  EXPECT_FALSE(scanner.IsProcessRunning("update.exe"));
  scanner.KillProcessesByName("update.exe");
  EXPECT_TRUE(table.Terminated().empty());
}

}  // namespace
