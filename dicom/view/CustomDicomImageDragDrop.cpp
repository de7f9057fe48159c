// TCustomDicomImage as a drag target: thumbnails of a strip and panes of the same grid.
#include "dicom/view/CustomDicomImage.h"

#include "dicom/view/ThumbnailDrag.h"

namespace vistrel {

// Drag and drop -------------------------------------------------------------------------

void TCustomDicomImage::DragOver(TObject* source, int x, int y, bool& accept) {
    accept = false;
    if (FDragMode == 1) {
        accept = dynamic_cast<TThumbnailDragSource*>(source) != nullptr;
    } else if (auto* pane = dynamic_cast<TCustomDicomImage*>(source); pane && pane->GetAttributes() && GetAttributes()) {
        // the same parent: panes of one grid
        accept = FDragMode != 2 || (FViewer && pane->FViewer == FViewer);
    }
    if (!accept && OnDragOver) {
        accept = true;
        OnDragOver(this, source, x, y, accept);
    }
}

void TCustomDicomImage::DragDrop(TObject* source, int x, int y) {
    // the grid's drop may lay it out again and let this pane go: freed after this handler
    struct TViewerHandler {
        TDicomPaneViewer* viewer;
        explicit TViewerHandler(TDicomPaneViewer* v) : viewer(v) {
            if (viewer) viewer->BeginPaneHandler();
        }
        ~TViewerHandler() {
            if (viewer) viewer->EndPaneHandler();
        }
    } handler{FViewer};
    if (auto* strip = dynamic_cast<TThumbnailDragSource*>(source)) {
        if (FViewer) {
            FViewer->ViewDragDrop(*this, source);
        } else {
            const TThumbnailDragItem item = strip->DraggedThumbnail();
            if (item.Datasets && item.ItemIndex >= 0 && item.ItemIndex < item.Datasets->GetCount()) {
                SetDicomDatasets(item.Datasets);
                SetDatasetIndex(item.ItemIndex);
                Fire(OnDatasetChanged, this);
            }
        }
    } else if (auto* pane = dynamic_cast<TCustomDicomImage*>(source);
               pane && FViewer && pane->FViewer == FViewer && pane->GetAttributes() && GetAttributes()) {
        FViewer->ViewDragDrop(*this, source);
    }
    Fire(OnDragDrop, this, source, x, y);
}

} // namespace vistrel
