#pragma once
// The viewer's own cursor table: 13 pictures installed in the screen cursor table under
// 1778 to 1790, and the two mark pictures of the pane (resources/cursors, drawn by
// tools/cursors/make_cursors.py).
#include <string_view>

#include "platform/graphics/Cursors.h"
#include "platform/graphics/DCM32.h"

namespace vistrel {

enum : TCursor {
    crZoomMeno = 1778,
    crZoomPiu = 1779,
    crWindow = 1780,
    crPenna = 1781,
    crROI = 1782,
    crHand = 1783,
    crHWrite = 1784,
    crMove2 = 1785,
    crMoveY = 1786,
    crMove1 = 1787,
    crMoveX = 1788,
    crMove = 1789,
    crResize = 1790,
};

// Installs the 13 cursors (again, when called again).
void LoadViewCursors();

// A picture by resource name ("IMAGEPRRINTED", "IMAGELOCKED", or a cursor's name) into
// bitmap: opaque colours, transparent pixels 0. False (bitmap untouched) for an unknown name.
bool LoadViewPicture(std::string_view name, TPlmBitmap32& bitmap);

// The XPM picture of a name; nullptr when unknown.
const char* const* ViewPictureXpm(std::string_view name);

} // namespace vistrel
