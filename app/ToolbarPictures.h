#pragma once
// The toolbar's pictures, one per button in the toolbar's order, drawn by our generator
// (tools/toolbar) and built into the program.
#include <QImage>
#include <QList>

namespace vistrel {

inline constexpr int ToolbarPictureCount = 38;

// The pictures at size x size pixels (the 48-pixel masters scaled smoothly).
QList<QImage> ToolbarPictures(int size);

} // namespace vistrel
