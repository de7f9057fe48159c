// TCustomDicomImage's cine: the timer's steps over the frames of a multi-frame image or
// over the series of a single-frame one, drawn to the screen directly.
#include "dicom/view/CustomDicomImage.h"

#include "dicom/dataset/DCM_ViewState.h"

namespace vistrel {

// Starts and stops the cine, and does nothing when it is already in the wanted state or, on a
// start, when no image is shown. The series UID is kept at the start, so CineTick stays within
// that series while it moves the dataset index.
void TCustomDicomImage::SetCineEnabled(bool value) {
    if (value) {
        TDicomImage* image = Image();
        if (FCineTimer->Enabled() || !image) return;
        image->CinePlaying = true;
        FCineSeriesUID = GetAttributes()->GetString(0x0020, 0x000E);
        FCineTimer->SetEnabled(true);
    } else if (FCineTimer->Enabled()) {
        FCineTimer->SetEnabled(false);
        FCineSeriesUID.clear();
        if (TDicomImage* image = Image()) {
            image->CinePlaying = false;
            RefreshImage();
        }
        Invalidate();
        if (FViewer) FViewer->PaneCineStopped(*this);
    }
}

void TCustomDicomImage::SetCineSpeed(int index) {
    if (index < 0 || index > 8) return;
    FCineTimer->SetInterval(CineIntervals[index]);
}

// One timer step. With fewer than two frames the dataset index moves: in a series at indices 4 to
// 6, index 6 goes on to FirstIndexOfSeries. The range test stands before sameSeries, so GetItem
// never gets an index outside the list.
void TCustomDicomImage::CineTick() {
    TDicomImage* image = Image();
    if (!FDicomDatasets || !image) return;
    const int frames = image->GetFrameCount();
    if (frames < 2) {
        const int count = FDicomDatasets->GetCount();
        auto sameSeries = [&](int i) {
            return FDicomDatasets->GetItem(i)->Attributes->GetString(0x0020, 0x000E) == FCineSeriesUID;
        };
        int next;
        if (!FCineReverse)
            next = FDatasetIndex < count - 1 && sameSeries(FDatasetIndex + 1)
                       ? FDatasetIndex + 1
                       : FDicomDatasets->FirstIndexOfSeries(FCineSeriesUID);
        else
            next = FDatasetIndex > 0 && sameSeries(FDatasetIndex - 1)
                       ? FDatasetIndex - 1
                       : FDicomDatasets->LastIndexOfSeries(FCineSeriesUID);
        // the next image keeps its frames loaded too (SetDatasetIndex moves the flag)
        if (next >= 0) SetDatasetIndex(next);
        Fire(OnDatasetChanged, this);
    } else {
        int frame = image->CineFrame + (FCineReverse ? -1 : 1);
        // With 10 frames, 9 + 1 wraps to 0, and in reverse 0 - 1 wraps to 9.
        if (frame >= frames) frame = 0;
        if (frame < 0) frame = frames - 1;
        SetCineFrame(*image, frame);
    }
    // The image is fetched again because the step or an event handler may have changed it or
    // stopped the cine. Only multi-frame images are painted directly below.
    TDicomImage* shown = Image();
    if (!shown || shown->GetFrameCount() < 2 || !IsCineRunning()) return;
    Fire(OnImageCineTo, this, shown->CineFrame);
    FCine->ShowFrame(shown->CineFrame);
    PaintWindow();
    FCine->Draw(Buffer(), Buffer().Width(), Buffer().Height());
    if (Host()) Host()->RepaintControl();
}

} // namespace vistrel
