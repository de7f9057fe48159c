#pragma once
// What an image pane asks of the grid that made it: the grid's current image, which
// stacking steps instead of the pane's own index, and the drops on its panes.
namespace vistrel {

class TCustomDicomImage;
class TObject;

class TDicomPaneViewer {
public:
    virtual int GetCurrentImage() = 0;
    virtual void SetCurrentImage(int index) = 0;
    // An accepted drop on one of the viewer's panes: a thumbnail strip's item, or another
    // pane of the viewer (source as the UI services' DragSource()).
    virtual void ViewDragDrop(TCustomDicomImage& target, TObject* source) = 0;
    // Around a pane's own handler that reaches the viewer: panes the viewer lets go
    // meanwhile are freed only after it, the calling pane included.
    // A pane's cine stopped: the panes around it line up with the image it stopped on.
    virtual void PaneCineStopped(TCustomDicomImage&) {}
    virtual void BeginPaneHandler() {}
    virtual void EndPaneHandler() {}

protected:
    ~TDicomPaneViewer() = default;
};

} // namespace vistrel
