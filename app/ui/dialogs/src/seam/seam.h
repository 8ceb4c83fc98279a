// The core's UI seam for the dialogs. Its header's file name starts like a
// Designer form header, which the build's form compiler would try to
// compile when it is included straight from a source of this folder; this
// header sits where the build does not look, so the sources include it.
#ifndef ZEV_UI_DIALOGS_SEAM_SEAM_H
#define ZEV_UI_DIALOGS_SEAM_SEAM_H

#include <zev/support/ui_seam.h>

#endif  // ZEV_UI_DIALOGS_SEAM_SEAM_H
