#pragma once
// The pane's windows in the viewer: the line profile and the 3D surface plot in their Qt
// windows, each made for one modal run and freed when it closes. The main window
// installs it with SetPaneWindowFactory.
#include "dicom/view/PaneWindows.h"

namespace vistrel {

class TViewerPaneWindows : public TPaneWindowFactory {
public:
    void ShowLineProfile(TObject& owner, TDicomAttributes& attributes, TPoint from, TPoint to) override;
    // The region's Left, Top, Right and Bottom become the plot's rectangle as they are.
    void ShowSurfacePlot(TObject& owner, TDicomAttributes& attributes, const TRect& region) override;
};

} // namespace vistrel
