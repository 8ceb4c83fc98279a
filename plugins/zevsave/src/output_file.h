// OutputFile: a picture file being written. The bytes go to a temporary file
// in the target's directory, which replaces the target only on commit(); a
// file that is not committed is removed when the object goes away, so a
// failed or abandoned save never leaves a partial file.
#pragma once

#include <string>

namespace zevsave {

class OutputFile {
public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  // Prepares the write of `target`. Returns 0, or the errno of the failure:
  // the target exists but cannot be written (or is a directory or another
  // non-regular file), or no temporary file can be made next to it.
  int create(const std::string &target);

  // The descriptor to write to (open for writing), -1 before create().
  int fd() const { return fd_; }

  // Closes the temporary file and renames it over the target. Returns 0 or
  // the errno of the failure (the temporary file is then removed).
  int commit();

  // Closes and removes the temporary file; the target stays as it was.
  void discard();

  // Path of the temporary file ("" when none is open).
  const std::string &temporaryPath() const { return temp_; }

private:
  int fd_ = -1;
  std::string target_;
  std::string temp_;
};

} // namespace zevsave
