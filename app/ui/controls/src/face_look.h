// The disabled look of a button face: the face seen through a checker
// pattern on light grey (grey AND (pattern OR face)), so every second pixel
// is grey and the others show the face darkened into the grey.
#ifndef ZEV_UI_CONTROLS_FACE_LOOK_H
#define ZEV_UI_CONTROLS_FACE_LOOK_H

#include <QImage>

namespace zev::ui {

// `face` keeps its device pixel ratio; the pattern's cells are one logical
// pixel.
QImage DisabledFace(const QImage &face);

}  // namespace zev::ui

#endif  // ZEV_UI_CONTROLS_FACE_LOOK_H
