/* A library that must never be loaded: dropped into the working directory
 * under the name of a real dependency, it records that it ran. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void planted(void) {
  const char *mark = getenv("ZEV_PLANTED_MARK");
  if (mark != NULL) {
    int fd = open(mark, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0)
      close(fd);
  }
}
