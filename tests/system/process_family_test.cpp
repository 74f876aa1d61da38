// Which running processes descend from a started program, over process lists of the test's making:
// ids the system gives again to later processes, parents that ended, start times it cannot read.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "system/process_family.h"

namespace {

// A running process: id, parent id, start time (0: cannot be read).
struct Running {
  std::uint32_t id;
  std::uint32_t parent;
  std::uint64_t start;
};
struct Member {
  std::uint32_t id;
  std::uint64_t start;
  bool member;
};

// Feeds one list after another to a family of root 10, started at 100.
ProcessFamily Follow(const std::vector<std::vector<Running>>& lists) {
  ProcessFamily family(10, 100);
  for (const auto& list : lists) {
    std::vector<ProcessParent> parents;
    std::map<std::uint32_t, std::uint64_t> starts;
    for (const Running& r : list) {
      parents.push_back({r.id, r.parent});
      starts[r.id] = r.start;
    }
    family.Update(parents, [&](std::uint32_t id) { return starts.count(id) ? starts[id] : 0; });
  }
  return family;
}

TEST(ProcessFamily, TakesDescendantsAndNoStrangers) {
  struct Case {
    const char* what;
    std::vector<std::vector<Running>> lists;
    std::vector<Member> expected;
  } cases[] = {
      {"a child and a grandchild listed before its parent",
       {{{30, 20, 120}, {10, 1, 100}, {20, 10, 110}, {40, 1, 50}}},
       {{10, 100, true}, {20, 110, true}, {30, 120, true}, {40, 50, false}}},
      {"a process older than the root that names its id as parent (the id's earlier holder's child)",
       {{{10, 1, 100}, {20, 10, 90}}},
       {{20, 90, false}}},
      {"the root ended: what it started still counts",
       {{{20, 10, 110}}},
       {{20, 110, true}}},
      {"a child that ended before its own child was seen: known from the earlier list",
       {{{10, 1, 100}, {20, 10, 110}}, {{30, 20, 130}}},
       {{30, 130, true}}},
      {"a child that ended before anyone saw it: its child is lost",
       {{{10, 1, 100}}, {{30, 20, 130}}},
       {{30, 130, false}}},
      {"a member's id given to a stranger: the stranger and its children are not members, an older child is",
       {{{10, 1, 100}, {20, 10, 110}}, {{20, 5, 200}, {30, 20, 210}, {31, 20, 150}}},
       {{20, 200, false}, {30, 210, false}, {31, 150, true}, {20, 110, true}}},
      {"a start time that cannot be read",
       {{{10, 1, 100}, {20, 10, 0}}},
       {{20, 0, false}}},
  };
  for (const Case& c : cases) {
    ProcessFamily family = Follow(c.lists);
    for (const Member& m : c.expected) {
      EXPECT_EQ(family.Contains(m.id, m.start), m.member) << c.what << ": process " << m.id << " started " << m.start;
    }
  }
}

TEST(ProcessFamily, ARootOfUnknownStartMakesNoFamily) {
  ProcessFamily family(10, 0);
  EXPECT_FALSE(family.Contains(10, 0));
  family.Update({{20, 10}}, [](std::uint32_t) { return std::uint64_t{110}; });
  EXPECT_FALSE(family.Contains(20, 110));
}

}  // namespace
