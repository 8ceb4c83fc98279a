// The directory walk: an explicit stack of directories, each read whole and
// closed before its entries are looked at, so that a deep tree never holds
// more than one directory open and never overflows the call stack.
#include <zev/support/dir_walk.h>

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <utility>
#include <vector>

namespace zev {

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The extensions the pattern names: the part after "*." of every entry.
std::vector<std::string> PatternExtensions(std::string_view pattern) {
  std::vector<std::string> exts;
  size_t pos = 0;
  while (pos <= pattern.size()) {
    size_t end = pattern.find(';', pos);
    if (end == std::string_view::npos)
      end = pattern.size();
    std::string_view entry = pattern.substr(pos, end - pos);
    while (!entry.empty() && entry.front() == ' ')
      entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ')
      entry.remove_suffix(1);
    const size_t dot = entry.rfind('.');
    if (dot != std::string_view::npos && dot + 1 < entry.size()) {
      std::string ext;
      for (char c : entry.substr(dot + 1))
        ext += AsciiUpper(c);
      exts.push_back(std::move(ext));
    }
    pos = end + 1;
  }
  return exts;
}

bool MatchesExtensions(std::string_view name, const std::vector<std::string> &exts) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos)
    return false;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.size() < 3)
    return false;
  for (const std::string &want : exts) {
    if (want.size() != ext.size())
      continue;
    bool same = true;
    for (size_t i = 0; i < ext.size() && same; ++i)
      same = AsciiUpper(ext[i]) == want[i];
    if (same)
      return true;
  }
  return false;
}

struct Entry {
  std::string name;
  unsigned char type;  // d_type: DT_UNKNOWN when the file system does not say
};

// Reads the names of `path` (without "." entries); false when it cannot be
// opened.
bool ReadDirectory(const std::string &path, std::vector<Entry> &entries) {
  DIR *dir = opendir(path.empty() ? "/" : path.c_str());
  if (!dir)
    return false;
  while (const dirent *e = readdir(dir)) {
    if (e->d_name[0] == '.')
      continue;
    entries.push_back({e->d_name, e->d_type});
  }
  closedir(dir);
  return true;
}

struct Frame {
  std::string path;      // full path, without a trailing '/'
  std::string relative;  // "" for the start, else "/sub/dir"
  std::vector<Entry> entries;
  size_t next = 0;
};

}  // namespace

bool WalkMatchesName(std::string_view name, std::string_view pattern) {
  return MatchesExtensions(name, PatternExtensions(pattern));
}

bool WalkDirectory(const std::string &start, const std::string &pattern,
                   const std::function<bool(const std::string &relative)> &found) {
  return WalkDirectory(start, pattern, found, nullptr);
}

bool WalkDirectory(const std::string &start, const std::string &pattern,
                   const std::function<bool(const std::string &relative)> &found,
                   const std::function<bool(const std::string &relative)> &entering) {
  const std::vector<std::string> exts = PatternExtensions(pattern);
  std::string base = start;
  while (base.size() > 1 && base.back() == '/')
    base.pop_back();
  if (base == "/")
    base.clear();  // children are "/" + name

  struct stat st {};
  if (stat(base.empty() ? "/" : base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return false;
  std::set<std::pair<dev_t, ino_t>> visited;
  visited.insert({st.st_dev, st.st_ino});

  if (entering && !entering(std::string()))
    return false;
  std::vector<Frame> stack(1);
  stack.back().path = base;
  if (!ReadDirectory(base, stack.back().entries))
    return false;

  while (!stack.empty()) {
    Frame &top = stack.back();
    if (top.next >= top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const Entry &entry = top.entries[top.next++];
    const bool nameMatches = MatchesExtensions(entry.name, exts);
    // A plain file whose name cannot match needs no look at its size.
    if (!nameMatches && entry.type != DT_DIR && entry.type != DT_LNK && entry.type != DT_UNKNOWN)
      continue;
    std::string path = top.path + '/' + entry.name;
    if (stat(path.c_str(), &st) != 0)
      continue;  // vanished, dangling link, no permission
    std::string relative = top.relative + '/' + entry.name;
    if (S_ISDIR(st.st_mode)) {
      if (!visited.insert({st.st_dev, st.st_ino}).second)
        continue;  // seen before: a link back up the tree or a second way in
      if (entering && !entering(relative))
        return false;
      Frame child;
      if (!ReadDirectory(path, child.entries))
        continue;  // unreadable: skipped
      child.path = std::move(path);
      child.relative = std::move(relative);
      stack.push_back(std::move(child));  // `top` is not used after this
    } else if (nameMatches && S_ISREG(st.st_mode) && st.st_size > 0) {
      if (!found(relative))
        return false;
    }
  }
  return true;
}

}  // namespace zev
