// The directory walk that lists the matching picture files of a directory
// and all its subdirectories (the import dialog's "Include Subdirectories",
// dropped folders).
#ifndef ZEV_SUPPORT_DIR_WALK_H
#define ZEV_SUPPORT_DIR_WALK_H

#include <functional>
#include <string>
#include <string_view>

namespace zev {

// Walks `start` and all its subdirectories and calls `found` with the path of
// every matching file relative to `start` (it begins with '/'). A file matches
// when it has more than 0 bytes and an extension of exactly 3 characters that
// occurs in the upper-cased `pattern` ("*.BMP;*.DIB"); names starting with '.'
// are skipped. Directories are visited once (device + inode), symbolic links to
// directories are not followed into loops, unreadable directories are skipped.
// `found` returns false to cancel the walk. Returns false when `start` cannot
// be opened or the walk was cancelled.
//
// The extension is compared without regard to ASCII case and must be one of
// the pattern's "*.EXT" entries as a whole; an extension longer than 3
// characters matches only when the pattern names it ("*.WEBP"). Entries of a
// directory are taken in the order the file system returns them; at most one
// directory is open at any time.
bool WalkDirectory(const std::string &start, const std::string &pattern,
                   const std::function<bool(const std::string &relative)> &found);

// The same walk, also calling `entering` with the relative path of every
// directory before it is read ("" for `start`); `entering` returns false to
// cancel. Lets a caller show progress and stop a walk through many
// directories that hold no matching file.
bool WalkDirectory(const std::string &start, const std::string &pattern,
                   const std::function<bool(const std::string &relative)> &found,
                   const std::function<bool(const std::string &relative)> &entering);

// True when the file name `name` (no directory part) has an extension the
// walk takes for `pattern` (as above; size and leading '.' not looked at).
bool WalkMatchesName(std::string_view name, std::string_view pattern);

}  // namespace zev

#endif  // ZEV_SUPPORT_DIR_WALK_H
