/*
 * Turns a rectangle of image pixels into the lines of a 3D surface. ShowPlot3DForm stores the
 * image and the rectangle and starts the modal run; when the window shows, FormShow makes the
 * caption and FillLines reads the pixels into Graph3D1. The rectangle must therefore be set before
 * the form is shown.
 */
#include "app/Fennor3DPlot.h"

#include "app/QzLineProfile.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_PixelProbe.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/dictionary/PlmMsg.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

TPlot3DForm::TPlot3DForm() {
    TGraph3D& g = Graph3D1;
    g.SetBounds(0, 0, FormWidth, FormHeight);
    g.SetDataColor(clBlack32);
    g.SetUseColors(false);
    g.SetAxesColor(clBlue32);
    g.SetDrawAxes(true);
    g.SetLabelX("X");
    g.SetLabelY("Y");
    g.SetLabelZ("Val");
    g.SetTheta(60);
    g.SetPhi(330);
    g.SetZoomX(0.55f);
    g.SetZoomY(0.55f);
    g.SetMouseControl(mcRotate);
    g.SetViewPercentage(100);
    g.SetFirstLine(-1);
    g.SetLastLine(-1);
    g.ScrollSpeed = 0;
    g.IncrementalScroll = true;
    g.SetDrawHiddenLines(true);
}

TPlot3DForm::~TPlot3DForm() { FormDestroy(); }

void TPlot3DForm::FormShow() {
    Caption = std::string(KitMessages[108]) + Format("(%d,%d)--(%d,%d)", {Left, Top, Right, Bottom});
    FillLines();
}

void TPlot3DForm::FillLines() {
    // Taken in 64 bits, since the difference of two ints may not fit an int. Top 10 and Bottom 14
    // give 4 rows: lines at y 0 to 3, read from image rows 10 to 13.
    const int64_t rows = int64_t(Bottom) - Top;
    const int64_t columns = int64_t(Right) - Left;
    if (rows <= 0) return;
    // Tested before the first pixel is read, so a rectangle that is too large raises at once, even
    // without an image. Fewer than two columns are left to the line's constructor below.
    if (columns >= 2) TGraph3D::CheckSize(rows, columns);
    TDicomImage* image = Attributes ? Attributes->ImageData() : nullptr;
    if (!image) return;
    for (int64_t r = 0; r < rows; ++r) {
        auto line = std::make_unique<TGraphLine>(ClampToInt(columns));  // raises below two
        line->StartPoint = {0, float(r), 0};
        line->EndPoint = {float(columns), float(r), 0};
        const int row = ClampToInt(Top + r);
        for (int i = 0; i < line->Count(); ++i)
            line->SetValue(i, float(GetPixelValue(*image, nullptr, ClampToInt(int64_t(Left) + i), row)));
        // The graph takes over the line only when its values are complete.
        Graph3D1.AddLine(std::move(line));
    }
    // A flat surface is found here, once, and not at every paint.
    Graph3D1.Prepare();
}

void TPlot3DForm::FormDestroy() noexcept { ResetLayoutTools(); }

int ShowPlot3DForm(TPlot3DForm& form, TDicomAttributes* attributes, int left, int top, int right, int bottom) {
    form.Attributes = attributes;
    form.Left = left;
    form.Top = top;
    form.Right = right;
    form.Bottom = bottom;
    return Ui().ShowModal(form);
}

} // namespace vistrel
