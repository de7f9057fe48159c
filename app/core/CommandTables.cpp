/*
 * Maps the integer tags of menu items and buttons to tools, draw kinds, sort orders, zoom factors
 * and cine intervals. The functions keep no state, and a tag outside a table yields a neutral
 * result instead of an error.
 */
#include "app/core/CommandTables.h"

namespace vistrel {

TMouseToolChoice MouseToolOfTag(int tag) {
    TMouseToolChoice choice;
    switch (tag) {
    case 0: choice.Left = miStack; break;
    case 1: choice.Left = miWindow; break;
    case 2: choice.Left = miSelectROI; break;
    case 4: choice.Left = miScroll; break;
    case 5: choice.Left = miZoom; break;
    case 6: choice.Left = miSelectZoom; break;
    case 7: choice.Left = miLineProfile; break;
    // The one tag that sets the right button; Left stays miNone. The others leave Right at its
    // default, miWindow.
    case 8: choice.Right = mi3DCursor; break;
    case 9: choice.Left = miProbe; break;
    case 10: choice.Left = miMagnifier; break;
    default: break;
    }
    return choice;
}

TDrawObjectKind MeasurementKindOfTag(int tag) {
    static constexpr TDrawObjectKind kinds[] = {dkRuler, dkRulerHiz, dkRulerVer,   dkRulerVerHiz, dkPolyline,
                                                dkPolygon, dkAngle,  dkCross,      dkROICircle,   dkArrow,
                                                dkText,    dkCalibration, dkROIRect};
    // The position in the array is the tag: 12 gives dkROIRect, 13 gives dkNone.
    if (tag < 0 || tag >= int(std::size(kinds))) return dkNone;
    return kinds[tag];
}

bool StackOrderOfTag(int tag, TDatasetSortOrder& order) {
    if (tag < 0 || tag > 4) return false;
    // The cast relies on the enumerators keeping the values 0 to 4. On false, order is left
    // untouched.
    order = static_cast<TDatasetSortOrder>(tag);
    return true;
}

double ZoomOfTag(int tag) {
    switch (tag) {
    case 0: return 1.0;
    case 1: return 2.0;
    case 2: return 4.0;
    default: return 0;
    }
}

int CineIntervalOfSpeed(int tag) {
    if (tag < 0 || tag >= CineSpeedCount) return 0;
    return TCustomDicomImage::CineIntervals[tag];
}

} // namespace vistrel
