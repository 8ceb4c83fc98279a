// The exported entry of the save bridge.
#include <zevsave/zevsave.h>

#include "image_library.h"
#include "save.h"

#include <taskthreads/taskthreads.h>

extern "C" int16_t XIMGLOW_SAVE_BITMAP(const char *file_name, int16_t format, const void *header,
                                       const void *bits, ZevSaveUpdateProc update,
                                       int16_t quality) {
  // The thread calls go in as a table, so saveBitmap works the same with others bound to it.
  static const zevsave::ThreadCalls threads{YIELDTHREAD, EXITTHREAD};
  const char *why = nullptr;
  // A null writer is passed on: saveBitmap shows `why` in a message box and returns -8.
  const zevsave::ImageWriter *writer = zevsave::secondImageLibrary(&why);
  return zevsave::saveBitmap(writer, why, threads, file_name, format, header, bits, update,
                             quality);
}
