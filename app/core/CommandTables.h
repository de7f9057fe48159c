#pragma once
// The tag tables of the main window's commands: what a mouse-tool or measurement item
// selects, the stack orders, the zoom options and the cine speeds.
#include "dicom/dataset/DCM_DrawObject.h"
#include "dicom/dataset/DCM_SortOrder.h"
#include "dicom/view/CustomDicomImage.h"

namespace vistrel {

// The layout's tools after a mouse-tool command.
struct TMouseToolChoice {
    TMouseInteract Left = miNone;
    TMouseInteract Right = miWindow;
    TDrawObjectKind DrawKind = dkNone;
};

// Pan1Click's table: the tool of a tag (any tag outside it: no tool).
TMouseToolChoice MouseToolOfTag(int tag);
// The item or button of a mouse-tool command takes the check, but for tag 7 (the
// density line, a tool of the pane's popup).
inline bool MouseToolChecks(int tag) { return tag != 7; }

// MeasurementToolArrow1Click's table: the draw kind of a tag (dkNone outside it).
TDrawObjectKind MeasurementKindOfTag(int tag);

// The stack order of the tags 0 .. 4; false for any other tag.
bool StackOrderOfTag(int tag, TDatasetSortOrder& order);

// "100%", "200%", "400%" (tags 0, 1, 2); 0 for "Customizar..." and any other tag.
double ZoomOfTag(int tag);

// The cine items "30fps" .. "1fps" (tags 0 .. 7) and the pane's timer interval of each.
inline constexpr int CineSpeedCount = 8;
int CineIntervalOfSpeed(int tag);

} // namespace vistrel
