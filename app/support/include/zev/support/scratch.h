// The private scratch directory and the numbered temporary names of the
// program. The directory belongs to the user alone (mode 0700, not a
// symbolic link), so names that are known in advance cannot be taken over
// by another user; scratch files are always made afresh, never through a
// link that has one of their names.
#ifndef ZEV_SUPPORT_SCRATCH_H
#define ZEV_SUPPORT_SCRATCH_H

#include <string>
#include <string_view>

namespace zev {

// The scratch directory with a trailing "/", made on first use:
// $ZEVPIX_SCRATCH_DIR when set, else $XDG_CACHE_HOME/zevpix/scratch, else
// ~/.cache/zevpix/scratch, made with mode 0700 when missing. An existing
// directory is never changed: one that others may write to (as /tmp) or
// that belongs to another user holds a private "zevpix-<uid>" directory
// instead, and a symbolic link is refused (with a message on the standard
// error stream). While another process of the program works in
// that directory, this one gets a private "run-..." directory inside it
// instead (removed at exit), so the two never share scratch names; the
// scratch files a process that has ended left behind are removed when the
// directory is next claimed. "" when no such directory can be had (callers
// then fail their operation).
std::string ScratchDir();

// ScratchDir() + name for the named scratch files ("RezPack.~rz",
// "ZevExp.~mp", "Paste.ole", ...). The name must be a plain file name;
// "" for anything else or without a scratch directory.
std::string ScratchPath(std::string_view name);

// The prefixes of the numbered scratch names.
inline constexpr std::string_view kScratchPrefixes[] = {"AVs", "AVd", "AVx", "WVs", "WVd", "WVx",
                                                        "ICO", "MET", "Apg", "VWR", "JPG"};

// A numbered scratch name in the scratch directory. A nonzero number (its
// low 16 bits) always gives the same path for the same prefix,
// "~" + prefix + four hex digits + ".tmp", and creates nothing. 0 creates a
// fresh, empty file (exclusively, mode 0600) under a random name of its own
// form ("~" + prefix + "_" + eight hex digits + ".tmp", never one of the
// stable names) and returns its path. The prefix must be 1 to 3 letters or
// digits. "" on failure.
std::string TempFileName(std::string_view prefix, unsigned number);

// For its life, the numbered names of this OS thread (numbers 1 to 255)
// are those of `slot` (1 to 255): the number n becomes n + 256 * slot, so
// that workers packing at the same time never share a scratch file. Slot 0
// keeps the program's own names. The names keep the numbered form, so the
// clean-up of scratch files left behind finds them too.
class ScopedScratchSlot {
public:
  explicit ScopedScratchSlot(unsigned slot);
  ~ScopedScratchSlot();
  ScopedScratchSlot(const ScopedScratchSlot &) = delete;
  ScopedScratchSlot &operator=(const ScopedScratchSlot &) = delete;

private:
  unsigned previous_;
};

// The program's own numbered name (slot 0) for a nonzero number, whatever
// this thread's slot: the name a worker's copy stands for. Creates nothing.
std::string ProgramTempFileName(std::string_view prefix, unsigned number);

// Opens the scratch file `path` for reading and writing as a new file: whatever has that
// name already (a stale file, or a link planted there) is removed first, the
// link itself and never what it names, and the file is then made
// exclusively (O_EXCL | O_NOFOLLOW, mode 0600). The open descriptor (closed
// on exec), or -1 with errno set.
int CreateScratchFile(const std::string &path);

// Deletes the numbered scratch file if it exists; true when it is gone.
bool RemoveTempFile(std::string_view prefix, unsigned number);

// What the catalog removes when it closes: the expanded copy of an OLE object
// or metafile ("AVx" 4) and of a sound ("WVx" 1).
void RemoveCatalogScratch();

}  // namespace zev

#endif  // ZEV_SUPPORT_SCRATCH_H
