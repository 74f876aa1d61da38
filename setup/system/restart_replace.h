// Files replaced when Windows next starts: the file is written beside its target under a name of its
// own (a copy name of the package store, "~ezp....tmp"), and the session manager's
// PendingFileRenameOperations gets the pair (copy, "!" target), which it carries out at the start.
// A later run that deals with the same target first takes that pair out and deletes the copy, so
// that older bytes never replace newer ones at a restart. Pairs other programs scheduled stay as
// they were, byte for byte.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "system/system_result.h"

// The value's strings in their order (pairs of source and destination; an empty destination
// deletes the source), as UTF-16 text.
using PendingRenames = std::vector<std::u16string>;

// Splits the value (REG_MULTI_SZ) into its strings. Every string ends with its NUL; an empty string
// left over after the pairs ends the list (an empty string within them is a deletion's
// destination). A last string without its NUL is kept as it is.
PendingRenames SplitMultiString(const std::u16string& value);
// The value again: each string with its NUL, and the empty string at the end.
std::u16string JoinMultiString(const PendingRenames& strings);

// Compares two paths as Windows does.
using SamePathFunction = std::function<bool(const std::u16string&, const std::u16string&)>;

// Takes out of renames the pairs of ours for target: their destination names target (after the "!"
// of a replacing rename and the "\??\" of an NT path) and their source is a copy name in the
// target's folder. Returns the sources taken out.
std::vector<std::u16string> TakeOutReplacementsOf(PendingRenames& renames, const std::u16string& target,
                                                  const SamePathFunction& same_path);
// Whether renames holds a pair of ours for target, as TakeOutReplacementsOf would take out.
bool HoldsReplacementOf(const PendingRenames& renames, const std::u16string& target, const SamePathFunction& same_path);

// Whether renames deletes target when Windows next starts: a pair whose source names target and
// whose destination is empty.
bool DeletesAtNextStart(const PendingRenames& renames, const std::u16string& target, const SamePathFunction& same_path);

#ifdef _WIN32

// The session manager's list as it stood when this was made, read once: whether it may hold an
// earlier schedule of ours for a target, so that a deployment of many files reads the registry once
// and ForgetEarlierReplacements reads it again only for the files it may concern. A list that could
// not be read may hold anything.
class EarlierReplacements {
 public:
  EarlierReplacements();
  bool MayName(const std::string& target) const;

 private:
  bool known_ = false;
  PendingRenames renames_;
};

// The deletions the session manager carries out when Windows next starts, as the list stood when
// this was made. A list that could not be read deletes nothing that can be relied on.
class DeletionsAtNextStart {
 public:
  DeletionsAtNextStart();
  bool Deletes(const std::string& file) const;

 private:
  PendingRenames renames_;
};

// Takes this program's earlier schedules for target (a full path) out of the session manager's list
// and deletes their copies, saying so in the record. Fails when the list could not be read or
// written back; a list without any of ours is left untouched. A copy that cannot be deleted is only
// recorded: taken out of the list, it replaces nothing.
SystemResult ForgetEarlierReplacements(const std::string& target);

// Schedules copy (a file in target's folder) to replace target when Windows next starts, after
// forgetting earlier schedules for target; fails with what stopped either.
SystemResult ReplaceAtNextStart(const std::string& copy, const std::string& target);

#endif
