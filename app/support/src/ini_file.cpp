// Bounded INI reader.
#include <zev/support/ini_file.h>

#include <zev/support/diagnostics.h>
#include <zev/support/text_routines.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zev {

namespace {

// Turns INI text into a table of values and answers lookups in it. Load reads a regular file of
// bounded size and hands its text to Parse, which steps over lines it cannot use. Storing and
// looking up build their key through the same function, so section and key names match whatever
// their ASCII case. ConfigDir and ConfigFile work out where settings live and do not touch the
// parser.
std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The newline cannot occur inside a parsed line, so section "a" with key "bc" stays apart from
// section "ab" with key "c".
std::string entryKey(std::string_view section, std::string_view key) {
  return lowerAscii(Trim(section)) + '\n' + lowerAscii(Trim(key));
}

}  // namespace

IniFile IniFile::Parse(std::string_view text) {
  IniFile ini;
  if (text.size() > kMaxFileSize)
    text = text.substr(0, kMaxFileSize);
  // A byte-order mark at the start is not part of the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    text.remove_prefix(3);
  std::string section;
  bool inSection = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    if (raw.size() > kMaxLineLength) {
      ++ini.skipped_;
      continue;
    }
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#')
      continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      if (close == std::string::npos) {
        ++ini.skipped_;
        // A header without "]" also ends the section before it; otherwise the keys that follow
        // would land in the wrong section.
        inSection = false;
        continue;
      }
      section = Trim(std::string_view(line).substr(1, close - 1));
      inSection = true;
      continue;
    }
    const size_t eq = line.find('=');
    if (!inSection || eq == std::string::npos || eq == 0) {
      ++ini.skipped_;
      continue;
    }
    std::string value = Trim(std::string_view(line).substr(eq + 1));
    // The length test keeps a lone quote from serving as both ends; a value of two quotes becomes
    // empty.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // Once the table is full, further entries are dropped without being counted in skipped_.
    if (ini.entries_.size() >= kMaxEntries)
      continue;
    // emplace does not replace an existing entry, so the first of two equal keys wins.
    ini.entries_.emplace(entryKey(section, std::string_view(line).substr(0, eq)), TextFromBytes(value));
  }
  return ini;
}

IniFile IniFile::Load(const std::string &path) {
  // O_NONBLOCK keeps the open from waiting on a pipe without a writer; the file type test below
  // then turns the pipe away.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // A missing file is an ordinary case and gives an empty table without a diagnostic.
    if (errno != ENOENT)
      RecordDiagnostic("IniFile.Load", "cannot open " + path, errno);
    return {};
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<unsigned long long>(st.st_size) > kMaxFileSize) {
    ::close(fd);
    RecordDiagnostic("IniFile.Load", "not a settings file of a usable size: " + path, 0);
    return {};
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  // The file may shrink after its size was taken, so got, not st_size, sets the final length.
  while (got < text.size()) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  return Parse(text);
}

std::optional<std::string> IniFile::Value(std::string_view section, std::string_view key) const {
  auto it = entries_.find(entryKey(section, key));
  if (it == entries_.end())
    return std::nullopt;
  return it->second;
}

// A key present with an empty value returns that empty value, not the fallback.
std::string IniFile::Get(std::string_view section, std::string_view key, std::string_view fallback) const {
  auto value = Value(section, key);
  return value ? *value : std::string(fallback);
}

// XDG_CONFIG_HOME comes first, then HOME, then the password entry. Relative paths are passed over,
// and an empty result means that no source had an absolute one.
std::string ConfigDir() {
  const char *xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/')
    return std::string(xdg) + "/zevpix";
  const char *home = std::getenv("HOME");
  if (home && home[0] == '/')
    return std::string(home) + "/.config/zevpix";
  if (struct passwd *pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
    return std::string(pw->pw_dir) + "/.config/zevpix";
  return {};
}

std::string ConfigFile(std::string_view name) {
  const std::string dir = ConfigDir();
  return dir.empty() ? std::string() : dir + "/" + std::string(name);
}

}  // namespace zev
