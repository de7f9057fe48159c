/*
 * Counts the levels of the attached pane's bitmap and plots them into an off-screen bitmap, which
 * Paint copies to the control. A changed setting or size goes through Update, which clears that
 * bitmap, draws it again and invalidates. Pane and reference know each other, so whichever goes
 * first unlinks itself. Nothing here watches the pane's pixels: Update has to be called when they
 * change.
 */
#include "dicom/view/DicomHistogramBox.h"

#include <algorithm>
#include <cstdlib>

#include "dicom/dataset/DCM_Selection.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

THistogramPane::~THistogramPane() {
    // Clearing FPane is enough: a later Reset of the reference then finds no pane to unlink from.
    for (THistogramPaneRef* ref : FReferences) ref->FPane = nullptr;
}

void THistogramPaneRef::Reset(THistogramPane* pane) {
    if (pane == FPane) return;
    // Unlinks from the old pane before linking to the new one, so a reference stands in one list
    // at most.
    if (FPane) std::erase(FPane->FReferences, this);
    FPane = pane;
    if (FPane) FPane->FReferences.push_back(this);
}

namespace {

struct TChannel {
    THistogramKind Kind;
    uint32_t THistogramEntry::*Count;
    TColor32 Color;
};

// Drawn in this order, so grey lies over the colours where plots overlap.
constexpr TChannel Channels[] = {
    {hkRed, &THistogramEntry::Red, clRed32},
    {hkGreen, &THistogramEntry::Green, clGreen32},
    {hkBlue, &THistogramEntry::Blue, clBlue32},
    {hkGray, &THistogramEntry::Gray, clBlack32},
};

// Ramp bytes and plotted levels: Round(c / w x 256), at most 255 (wide plots reach 256).
int ColumnLevel(int c, int w) { return int(std::min<int64_t>(255, Round(double(c) / w * 256))); }

} // namespace

TDicomHistogramBox::TDicomHistogramBox() : FBitmap(std::make_unique<TBitmap>()) { SetSize(256, 105); }

TDicomHistogramBox::~TDicomHistogramBox() = default;

void TDicomHistogramBox::SetBackground(TColor32 value) {
    FBackground = value;
    Update();
}

void TDicomHistogramBox::SetHistogramKind(THistogramKind value) {
    if (value == FHistogramKind) return;
    FHistogramKind = value;
    Update();
}

void TDicomHistogramBox::SetLabels(THistogramLabels value) {
    if (value == FLabels) return;
    FLabels = value;
    Update();
}

void TDicomHistogramBox::SetCompBar(bool value) {
    if (value == FCompBar) return;
    FCompBar = value;
    Update();
}

void TDicomHistogramBox::SetHistogramStyle(THistogramStyle value) {
    if (value == FHistogramStyle) return;
    FHistogramStyle = value;
    Update();
}

void TDicomHistogramBox::Update() {
    if (Height() < DrawMinHeight) return;
    TCanvas& canvas = FBitmap->Canvas();
    // The whole bitmap is cleared first, so the background alone remains when DrawHistogram
    // returns early.
    canvas.Brush = {FBackground, bsSolid};
    canvas.FillRect({0, 0, FBitmap->Width(), FBitmap->Height()});
    DrawHistogram(canvas);
    Invalidate();
}

void TDicomHistogramBox::DrawHistogram(TCanvas& canvas) {
    THistogramPane* pane = FAttachedViewer.Get();
    if (!pane || pane->HistogramBitmap().Empty()) return;
    auto histogram = std::make_unique<TBitmapHistogram>();
    BitmapHistogram(pane->HistogramBitmap(), *histogram);
    const TBitmapHistogram& counts = *histogram;

    // Levels 0 and 1 (the black surround of most images) do not set the scale.
    uint32_t m = 0;
    // The scale is shared by the chosen channels, which keeps their heights comparable.
    for (const TChannel& ch : Channels)
        if (FHistogramKind & ch.Kind)
            for (int level = 2; level < 256; ++level) m = std::max(m, counts[size_t(level)].*ch.Count);
    // Both plot styles divide by m.
    if (m == 0) return;

    int w = FBitmap->Width();
    int h = FBitmap->Height();
    const int fontPixels = std::abs(Font.Height());
    const int rampHeight = int(Round(fontPixels * 1.2));
    // Room for the ramp and a gap of 2: a font of 10 pixels gives a ramp of 12, so a bitmap 105
    // high leaves 91 for the plot.
    if (FCompBar) h -= rampHeight + 2;
    int a = 0;
    canvas.Pen = {clBlack32, 1};
    if (FLabels) canvas.Font = Font;

    if (FLabels & hlVertical) {
        const std::string top = IntToStr(m);
        canvas.TextOut(0, h / 2, IntToStr(m / 2));
        canvas.TextOut(0, 0, top);
        canvas.Pen.Color = Font.Color;
        // The plot starts to the right of the largest value's label, and its width shrinks by the
        // same amount.
        a = canvas.TextWidth(top) + 2;
        w -= a;
    }
    if (FLabels & hlHorizontal) {
        const int y = h - fontPixels - 1;
        // Labels stand at their level's share of the width: with w = 200, level 64 is at a + 50.
        // 255 is set apart, flush with the right edge.
        for (int v : {0, 64, 128, 192}) canvas.TextOut(a + int(Round(v / 256.0 * w)), y, IntToStr(v));
        canvas.TextOut(a + w - canvas.TextWidth("255"), y, "255");
        h -= canvas.TextHeight("255") + 2;
        canvas.MoveTo(a - 1, 0);
        canvas.LineTo(a - 1, h);
        canvas.LineTo(a + w, h);
    }
    // Narrow controls with wide labels leave no plot.
    if (w <= 0) return;

    if (FCompBar) {
        const int bottom = FBitmap->Height();
        // Grey raises all three components together; otherwise the chosen colours mix, so red with
        // green gives a yellow ramp.
        const bool gray = FHistogramKind & hkGray;
        for (int c = 0; c < w; ++c) {
            const uint8_t v = uint8_t(ColumnLevel(c, w));
            canvas.Brush.Color = Color32((gray || (FHistogramKind & hkRed)) ? v : 0,
                                         (gray || (FHistogramKind & hkGreen)) ? v : 0,
                                         (gray || (FHistogramKind & hkBlue)) ? v : 0);
            canvas.FillRect({a + c, bottom - rampHeight, a + c + 1, bottom});
        }
    }

    const int y0 = h - 1;
    for (const TChannel& ch : Channels) {
        if (!(FHistogramKind & ch.Kind)) continue;
        canvas.Pen.Color = ch.Color;
        if (FHistogramStyle == hsBars) {
            for (int c = 0; c < w; ++c) {
                const uint32_t count = counts[size_t(ColumnLevel(c, w))].*ch.Count;
                canvas.MoveTo(a + c, y0);
                // The extra 1 gives a zero count a step of one pixel. Levels 0 and 1 may exceed m
                // and run off the top, hence the clamp.
                canvas.LineTo(a + c, ClampToInt(y0 - Round(double(count) / m * h) - 1));
            }
        } else {
            std::vector<TPoint> points{{a, y0}};
            points.reserve(size_t(w) + 1);
            for (int c = 0; c < w; ++c) {
                const uint32_t count = counts[size_t(ColumnLevel(c, w))].*ch.Count;
                // The product is taken in 64 bits: 90 x 50,000,000 would overflow 32.
                points.push_back({a + c, ClampToInt(y0 - Round(double(int64_t(h) * count) / m))});
            }
            canvas.Polyline(points);
        }
    }
}

void TDicomHistogramBox::Paint() {
    if (Height() < PaintMinHeight) return;
    TPlmBitmap32 picture;
    AssignBitmap(picture, *FBitmap);
    TPoint o = ClientOrigin();
    Canvas().Draw(o.X, o.Y, picture);
}

void TDicomHistogramBox::Resize() {
    // Must come before Update, which takes the plot's size from the bitmap.
    FBitmap->SetSize(ClientWidth(), ClientHeight());
    Update();
    TCustomControl::Resize();
}

} // namespace vistrel
