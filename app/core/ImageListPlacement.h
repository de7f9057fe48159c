#pragma once
// Where "Lista de imagens" opens: never over the main window's menu bar or toolbars. The
// image list asks for it each time it is shown; the main window gives its rectangles.
#include "platform/graphics/GraphicsTypes.h"

namespace vistrel {

// The top-left corner (screen pixels) for the list's frame `list`: where it is when it
// covers none of the main window `window` outside its work area `work` (the client area
// below the menu bar and between the toolbars), that is when it lies inside `work` or
// clear of `window`; else at the top right of `work` (its left edge kept inside `work`).
TPoint ImageListPosition(const TRect& list, const TRect& window, const TRect& work);

} // namespace vistrel
