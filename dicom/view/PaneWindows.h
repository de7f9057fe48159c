#pragma once
// The windows an image pane opens: the line profile and the 3D surface plot, each run
// modally, owned by the pane, and freed when it closes. The viewer installs the real
// factory; without one nothing opens.
#include "platform/graphics/GraphicsTypes.h"
#include "platform/runtime/Events.h"

namespace vistrel {

class TDicomAttributes;

class TPaneWindowFactory {
public:
    virtual ~TPaneWindowFactory() = default;
    // From and To are image pixels of the shown frame.
    virtual void ShowLineProfile(TObject& owner, TDicomAttributes& attributes, TPoint from, TPoint to) = 0;
    // Image pixels, edges included (Left, Top, Right, Bottom).
    virtual void ShowSurfacePlot(TObject& owner, TDicomAttributes& attributes, const TRect& region) = 0;
};

// The installed factory or nullptr. Not owned; returns the previous one.
TPaneWindowFactory* PaneWindowFactory();
TPaneWindowFactory* SetPaneWindowFactory(TPaneWindowFactory* factory);

} // namespace vistrel
