// TCustomDicomImage's painting: the paint stages and what the pane draws over the image
// (marks, texts, rulers, annotations, the waveform grid).
#include "dicom/view/CustomDicomImage.h"

#include "dicom/dataset/DCM_OverlayText.h"
#include "dicom/dataset/DCM_ReferenceLines.h"
#include "dicom/dataset/DCM_ViewState.h"

namespace vistrel {

// Painting ------------------------------------------------------------------------------

void TCustomDicomImage::InitDefaultStages() {
    // The base fills in its own stages first, so the custom stage added here follows them.
    TPlmCustomImage32::InitDefaultStages();
    // the overlays' stage
    PaintStages.Add().Stage = PST_CUSTOM;
}

void TCustomDicomImage::ExecutePaintStage(const TPaintStage& stage, int stageNum) {
    // The count test comes first because the stage after the last one does not exist. Only a
    // bitmap stage that runs at run time will cover the picture's area and so make clearing it
    // needless.
    const bool bitmapNext = stageNum + 1 < PaintStages.Count() && PaintStages[stageNum + 1].Stage == PST_DRAW_BITMAP &&
                            PaintStages[stageNum + 1].RunTime;
    if (stage.Stage != PST_CLEAR_BACKGND || !bitmapNext) return TPlmCustomImage32::ExecutePaintStage(stage, stageNum);
    TPlmBitmap32& buffer = Buffer();
    const TRect all = buffer.BoundsRect();
    // A picture zoomed or panned past the pane is cut to the buffer, since the bands below take
    // their edges from this rectangle.
    const TRect r = IntersectRect(GetBitmapRect(), all);
    // No part of the picture is in view, so there is nothing to spare and the whole buffer is
    // cleared.
    if (r.IsEmpty()) return buffer.Clear(Color);
    // Four bands surround the picture, and the side bands cover just its rows so that no pixel is
    // filled twice. In a 100 x 80 buffer with the picture at (10,20)-(90,60), rows 0-19 and 60-79
    // are filled across, then columns 0-9 and 90-99 of rows 20-59.
    buffer.FillRect(all.Left, all.Top, all.Right, r.Top, Color);
    buffer.FillRect(all.Left, r.Bottom, all.Right, all.Bottom, Color);
    buffer.FillRect(all.Left, r.Top, r.Left, r.Bottom, Color);
    buffer.FillRect(r.Right, r.Top, all.Right, r.Bottom, Color);
}

void TCustomDicomImage::DoPaintStage(TPlmBitmap32& buffer, int stageNum) {
    // The flag is cleared on leaving the method, also by an exception, so it keeps its value
    // through the base's stage, the overlays and the preview.
    struct TClearPending {
        bool& flag;
        ~TClearPending() { flag = false; }
    } clear{FWindowLevelPending};
    TPlmCustomImage32::DoPaintStage(buffer, stageNum);
    PaintOverlays(buffer, stageNum);
    // The preview comes last so that it lies over the finished overlays.
    if (TDicomDrawObjects* objects = DrawObjects(); objects && !IsCineRunning()) objects->PaintPreview(buffer);
}

void TCustomDicomImage::PaintOverlays(TPlmBitmap32& buffer, int stageNum) {
    (void)stageNum;
    // cine frames go to the screen directly
    if (IsCineRunning()) return;
    // The point (0,0) means no cursor; a point with one coordinate at zero is still drawn.
    if (F3DCursorPos.X != 0 || F3DCursorPos.Y != 0) {
        const int x = F3DCursorPos.X, y = F3DCursorPos.Y;
        buffer.Line(x, y - 20, x, y + 20, F3DCursorColor);
        buffer.Line(x - 20, y, x + 20, y, F3DCursorColor);
    }
    TDicomAttributes* attributes = GetAttributes();
    if (!attributes) return;
    const int w = buffer.Width(), h = buffer.Height();
    if (TDicomImage* image = Image()) {
        if (attributes->GetImageIsSelected0()) buffer.FillRect(0, 0, 20, 20, clYellow32);
        bool key;
        if (image->GetFrameCount() > 1) {
            // With several frames the mark follows the frame on show, and a missing frame has no
            // mark.
            const TDicomImageData* frame = image->GetFrame(image->CurrentFrame);
            key = frame && frame->Selected;
        } else {
            key = attributes->HasSelectedImage();
        }
        if (key) buffer.Draw(w - 33, 1, FKeyMark);
        if (FLocked) buffer.FillRect(w - 20, h - 20, w, h, clYellow32);
        if (FDisplayLabel) {
            bool userWrite = false;
            // The handler may draw the labels itself and set userWrite, which suppresses the
            // built-in text. Without a handler it stays false.
            if (OnOverlayLabel) OnOverlayLabel(this, buffer, userWrite);
            if (!userWrite) {
                if (FTextOverlayMode) DrawGraphicsSignText(*image, buffer);
                else DrawOverlayText(*image, buffer);
            }
        } else {
            DrawOrientationLabels(*image, buffer);
            DrawGraphicsSignText(*image, buffer);
        }
        if (FDisplayRuler) {
            DrawRulers(*image, buffer, FDisplayRightRuler, FDisplayBottomRuler);
            DrawOrientationLabels(*image, buffer);
        }
        if (FShowInfoLines) DrawInfoLines(*image, buffer, w / 2.0, 0);
        MapView();
        if (TDicomDrawObjects* objects = DrawObjects())
            objects->Paint(buffer, OverlayFontSize(*image, w, h), image->CurrentFrame);
    } else if (attributes->GetWaveFormObject()) {
        buffer.FillRect(1, 1, w, h, clWhite32);
        // a step below 1 would never advance
        if (const int step = FWaveformGridStep; step >= 1) {
            // The 64-bit product keeps a huge step from overflowing in the test; inside the loop
            // the product is below h and fits an int. With step 10 and height 100 the lines fall
            // on 10 to 90, the one at 50 stronger.
            for (int i = 1; int64_t(i) * step < h; ++i)
                buffer.HorzLine(0, i * step, w - 1, i % 5 == 0 ? 0xFFFF6060u : 0xFFFFC8C8u);
            for (int i = 1; int64_t(i) * step < w; ++i)
                buffer.VertLine(i * step, 0, h - 1, i % 5 == 0 ? 0xFFFF6060u : 0xFFFFC8C8u);
        }
        buffer.Font.Color = clBlack32;
    } else {
        static constexpr std::string_view notice = "This is not a dicom image";
        buffer.Font.Color = clWhite32;
        buffer.Font.SetSize(12);
        // The text is measured after the font size is set, as the centring depends on it.
        const int tw = buffer.TextWidth(notice), th = buffer.TextHeight(notice);
        buffer.TextOut((w - tw) / 2, (h - th) / 2, notice);
    }
}

} // namespace vistrel
