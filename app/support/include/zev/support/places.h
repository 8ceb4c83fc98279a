// The places a file dialog offers to start from: the user's home folder, the
// mounted volumes that hold files (disks, memory sticks, network shares) and
// the root of the file system.
#ifndef ZEV_SUPPORT_PLACES_H
#define ZEV_SUPPORT_PLACES_H

#include <string>
#include <string_view>
#include <vector>

namespace zev {

struct Place {
  std::string label;  // "Home (/home/ann)", "STICK (/media/ann/STICK)", "Root (/)"
  std::string path;   // the folder
};

// The mount points of `mountsText` (the format of /proc/self/mounts, "\040"
// style escapes undone) that hold real file systems: on a device or a
// network share, not under /proc, /sys or /dev, not a read-only image of
// packed applications (squashfs), not the root "/" itself; in the order
// listed, each once.
std::vector<std::string> VolumeMountPoints(std::string_view mountsText);

// Home (when $HOME or the password entry names one), the volumes of
// /proc/self/mounts that are directories (home and the root left out) and
// the root, in that order.
std::vector<Place> ListPlaces();

}  // namespace zev

#endif  // ZEV_SUPPORT_PLACES_H
