// The places of the file dialogs: which mount points count as volumes.
#include <zev/support/places.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Checks which mounts are offered as volumes, first on a fixed mount table passed as text, then
// through the list built on the running machine.
TEST(VolumeMountPoints, DisksSticksAndSharesButNoPseudoFileSystems) {
  const std::string mounts =
      "/dev/sda2 / ext4 rw,relatime 0 0\n"
      "proc /proc proc rw,nosuid 0 0\n"
      "sysfs /sys sysfs rw 0 0\n"
      "devtmpfs /dev devtmpfs rw 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "/dev/sda1 /boot/efi vfat rw 0 0\n"
      "/dev/sdb1 /media/ann/MY\\040STICK vfat rw 0 0\n"
      "/dev/loop3 /snap/core/1234 squashfs ro 0 0\n"
      "server:/export /mnt/photos nfs4 rw 0 0\n"
      "//nas/share /mnt/nas cifs rw 0 0\n"
      "/dev/sda3 /home ext4 rw 0 0\n"
      "/dev/sda3 /home ext4 rw 0 0\n"  // mounted twice over itself
      "/dev/mqueue /dev/mqueue mqueue rw 0 0\n"
      "overlay /var/lib/docker/overlay2/x/merged overlay rw 0 0\n"
      "broken line\n";
  // The root and repeated mounts are left out and table order is kept. The text holds a literal
  // \040, the octal escape for a space, which must be decoded.
  EXPECT_EQ(zev::VolumeMountPoints(mounts),
            (std::vector<std::string>{"/boot/efi", "/media/ann/MY STICK", "/mnt/photos", "/mnt/nas", "/home"}));
}

TEST(ListPlaces, HomeFirstRootLast) {
  const std::vector<zev::Place> places = zev::ListPlaces();
  ASSERT_FALSE(places.empty());
  EXPECT_EQ(places.back().path, "/");
  // The real list varies by machine, so only its ends are checked, and home only when HOME is set
  // and there is more than the root.
  if (const char *home = std::getenv("HOME"); home && *home && places.size() > 1) {
    EXPECT_EQ(places.front().path, home);
  }
}

}  // namespace
