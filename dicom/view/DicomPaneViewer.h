#pragma once
// What an image pane asks of the grid that made it: the grid's current image, which
// stacking steps instead of the pane's own index.
namespace vistrel {

class TDicomPaneViewer {
public:
    virtual int GetCurrentImage() = 0;
    virtual void SetCurrentImage(int index) = 0;

protected:
    ~TDicomPaneViewer() = default;
};

} // namespace vistrel
