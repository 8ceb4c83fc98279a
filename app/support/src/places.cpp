// The places of the file dialogs, from the home directory and the mount table.
#include <zev/support/places.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zev {

namespace {

// "\040" (space), "\011" (tab), "\012" (newline), "\134" (backslash).
std::string Unescape(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // Three characters must follow the backslash. In "My\040Disk" the digits give 0 * 64 + 4 * 8 +
    // 0 = 32, a space.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view oct = field.substr(i + 1, 3);
      if (std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>((oct[0] - '0') * 64 + (oct[1] - '0') * 8 + (oct[2] - '0'));
        i += 3;
        continue;
      }
    }
    // A backslash without three octal digits after it is kept as it stands.
    out += field[i];
  }
  return out;
}

// Compares whole path components: "/dev" covers "/dev/shm" but not "/device".
bool StartsWithFolder(std::string_view path, std::string_view folder) {
  return path == folder || (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
                            path[folder.size()] == '/');
}

// Names are compared in full, which is why "nfs" and "nfs4" are both listed.
bool IsNetworkType(std::string_view type) {
  static constexpr std::array<std::string_view, 8> kTypes = {"nfs",  "nfs4",      "cifs",      "smb3",
                                                             "smbfs", "fuse.sshfs", "fuse.rclone", "9p"};
  return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end();
}

// An empty HOME counts as unset and leads on to the password entry; an empty result means neither
// gave a directory.
std::string HomeDirectory() {
  if (const char *home = std::getenv("HOME"); home && *home)
    return home;
  if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
    return pw->pw_dir;
  return {};
}

bool IsDirectory(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string LastComponent(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Works on text passed in and does not check that the points exist; ListPlaces does that. The
// order of the table is kept.
std::vector<std::string> VolumeMountPoints(std::string_view mountsText) {
  std::vector<std::string> points;
  std::istringstream lines{std::string(mountsText)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, point, type;
    if (!(fields >> device >> point >> type))
      continue;
    // Decoded only after the line is split, because a decoded space would cut the path into two
    // fields.
    point = Unescape(point);
    // rfind with position 0 is a prefix test, so "/dev/sda1" passes and "/dev/loop3" does not.
    const bool onDevice = device.rfind("/dev/", 0) == 0 && device.rfind("/dev/loop", 0) != 0;
    if (!(onDevice || IsNetworkType(type)) || type == "squashfs")
      continue;
    // The root is left out here because ListPlaces adds it under its own label.
    if (point.empty() || point[0] != '/' || point == "/" || StartsWithFolder(point, "/proc") ||
        StartsWithFolder(point, "/sys") || StartsWithFolder(point, "/dev"))
      continue;
    // A point mounted over more than once appears several times in the table but is listed once.
    if (std::find(points.begin(), points.end(), point) == points.end())
      points.push_back(point);
  }
  return points;
}

std::vector<Place> ListPlaces() {
  std::vector<Place> places;
  const std::string home = HomeDirectory();
  if (!home.empty() && IsDirectory(home))
    places.push_back({"Home (" + home + ")", home});
  std::ifstream mounts("/proc/self/mounts");
  std::stringstream text;
  // If the mount table cannot be opened, the text stays empty and the list holds just the home
  // directory, when there is one, and the root.
  text << mounts.rdbuf();
  for (const std::string &point : VolumeMountPoints(text.str())) {
    // Single files bind-mounted into containers are no places.
    if (point == home || !IsDirectory(point))
      continue;
    places.push_back({LastComponent(point) + " (" + point + ")", point});
  }
  places.push_back({"Root (/)", "/"});
  return places;
}

}  // namespace zev
