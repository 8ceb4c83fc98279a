// A small, bounded reader of INI settings files ("[section]" lines and
// "key=value" lines), used for the user's overrides of the international
// settings and the other settings files the program reads. Section and key
// names compare ignoring ASCII case; the first occurrence wins. Values are
// UTF-8 (bytes that are not valid UTF-8 are read as Windows-1252).
#ifndef ZEV_SUPPORT_INI_FILE_H
#define ZEV_SUPPORT_INI_FILE_H

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zev {

class IniFile {
public:
  static constexpr size_t kMaxFileSize = 1u << 20;  // larger files are not read
  static constexpr size_t kMaxLineLength = 4096;    // longer lines are skipped
  static constexpr size_t kMaxEntries = 10000;      // further entries are ignored

  IniFile() = default;
  // Parses text; never fails (malformed lines are skipped).
  static IniFile Parse(std::string_view text);
  // Reads a file; a missing, unreadable, non-regular or too large file gives
  // an empty IniFile (the reason goes to the diagnostic trail, except for a
  // missing file).
  static IniFile Load(const std::string &path);

  std::optional<std::string> Value(std::string_view section, std::string_view key) const;
  // The value, or `fallback` when absent.
  std::string Get(std::string_view section, std::string_view key, std::string_view fallback) const;
  size_t EntryCount() const { return entries_.size(); }
  // Lines that were skipped as malformed or too long.
  size_t SkippedLines() const { return skipped_; }

private:
  std::map<std::string, std::string> entries_;  // "section\nkey" in lower case -> value
  size_t skipped_ = 0;
};

// The per-user configuration directory: $XDG_CONFIG_HOME/zevpix, else
// ~/.config/zevpix (no trailing slash; "" without a home directory).
std::string ConfigDir();
// ConfigDir() + "/" + name.
std::string ConfigFile(std::string_view name);

}  // namespace zev

#endif  // ZEV_SUPPORT_INI_FILE_H
