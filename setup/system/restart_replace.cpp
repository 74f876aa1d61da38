#include "system/restart_replace.h"

#include "package/ezp_file.h"

namespace {

// What follows the last separator.
std::u16string NameOf(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string FolderOf(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

// A path as the session manager keeps it, without "!" and "\??\" (or "\\?\").
std::u16string Plain(std::u16string path) {
  if (!path.empty() && path[0] == u'!') path.erase(0, 1);
  if (path.compare(0, 4, u"\\??\\") == 0 || path.compare(0, 4, u"\\\\?\\") == 0) path.erase(0, 4);
  return path;
}

}  // namespace

PendingRenames SplitMultiString(const std::u16string& value) {
  PendingRenames strings;
  std::size_t at = 0;
  while (at < value.size()) {
    const std::size_t end = value.find(u'\0', at);
    if (end == std::u16string::npos) {
      strings.push_back(value.substr(at));
      break;
    }
    strings.push_back(value.substr(at, end - at));
    at = end + 1;
  }
  // The list holds pairs, and a deletion's destination is an empty string among them: only an empty
  // string left over after the pairs is the list's end.
  if (strings.size() % 2 == 1 && strings.back().empty()) strings.pop_back();
  return strings;
}

std::u16string JoinMultiString(const PendingRenames& strings) {
  std::u16string value;
  for (const std::u16string& s : strings) {
    value += s;
    value += u'\0';
  }
  value += u'\0';
  return value;
}

namespace {

// Whether the pair (source, destination) is ours for plain_target (a path without "!" and "\??\").
bool IsOurReplacement(const std::u16string& source, const std::u16string& destination, const std::u16string& plain_target,
                      const SamePathFunction& same_path) {
  const std::u16string plain_destination = Plain(destination);
  if (plain_destination.empty() || !same_path(plain_destination, plain_target)) return false;
  const std::u16string plain_source = Plain(source);
  return IsEzpCopyName(NameOf(plain_source)) && same_path(FolderOf(plain_source), FolderOf(plain_target));
}

}  // namespace

bool HoldsReplacementOf(const PendingRenames& renames, const std::u16string& target, const SamePathFunction& same_path) {
  const std::u16string plain_target = Plain(target);
  for (std::size_t i = 0; i + 1 < renames.size(); i += 2) {
    if (IsOurReplacement(renames[i], renames[i + 1], plain_target, same_path)) return true;
  }
  return false;
}

bool DeletesAtNextStart(const PendingRenames& renames, const std::u16string& target, const SamePathFunction& same_path) {
  const std::u16string plain_target = Plain(target);
  for (std::size_t i = 0; i + 1 < renames.size(); i += 2) {
    if (renames[i + 1].empty() && same_path(Plain(renames[i]), plain_target)) return true;
  }
  return false;
}

std::vector<std::u16string> TakeOutReplacementsOf(PendingRenames& renames, const std::u16string& target,
                                                  const SamePathFunction& same_path) {
  std::vector<std::u16string> taken;
  PendingRenames kept;
  const std::u16string plain_target = Plain(target);
  std::size_t i = 0;
  for (; i + 1 < renames.size(); i += 2) {
    if (IsOurReplacement(renames[i], renames[i + 1], plain_target, same_path)) {
      taken.push_back(Plain(renames[i]));
    } else {
      kept.push_back(renames[i]);
      kept.push_back(renames[i + 1]);
    }
  }
  // A source without its destination (a damaged list) stays as it was.
  for (; i < renames.size(); ++i) kept.push_back(renames[i]);
  if (!taken.empty()) renames = std::move(kept);
  return taken;
}
