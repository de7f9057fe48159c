/*
 * Opens the line profile and the surface plot, each in a new form that serves a single call.
 */
#include "app/ViewerPaneWindows.h"

#include "app/Fennor3DPlotWindow.h"
#include "app/QzLineProfileWindow.h"

namespace vistrel {

// The owner is not used; the form gets only the attributes and the line's two end points.
void TViewerPaneWindows::ShowLineProfile(TObject&, TDicomAttributes& attributes, TPoint from, TPoint to) {
    const auto form = NewLineProfileForm();
    ShowLineProfileForm(*form, &attributes, from.X, from.Y, to.X, to.Y);
}

void TViewerPaneWindows::ShowSurfacePlot(TObject&, TDicomAttributes& attributes, const TRect& region) {
    const auto form = NewPlot3DForm();
    ShowPlot3DForm(*form, &attributes, region.Left, region.Top, region.Right, region.Bottom);
}

} // namespace vistrel
