// The UI seam, reached through this header: the build's form compiler takes
// any include of a file named ui_*.h in the sources for a generated form.
#ifndef ZEV_UI_CONTROLS_SEAM_APP_UI_H
#define ZEV_UI_CONTROLS_SEAM_APP_UI_H

#include <zev/support/ui_seam.h>

#endif  // ZEV_UI_CONTROLS_SEAM_APP_UI_H
