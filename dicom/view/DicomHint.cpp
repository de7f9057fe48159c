/*
 * Sizes itself to one line of text and paints it.
 */
#include "dicom/view/DicomHint.h"

namespace vistrel {

TDicomHint::TDicomHint() {
    Color = Color32FromWinColor(HintWinColor);
    SetRaisedEdge(true);
    Hide();
}

void TDicomHint::ShowText(const std::string& text) {
    FText = text;
    // The border is kept out of the limit: a text 5000 wide gives 4092 + 4 = 4096.
    int w = std::min(TextWidth(Font, FText), MaxExtent - 4) + 4;
    int h = std::min(TextHeight(Font), MaxExtent - 4) + 4;
    SetSize(w, h);
    Repaint();
}

void TDicomHint::Paint() {
    TPoint o = ClientOrigin();
    Canvas().Font = Font;
    Canvas().TextOut(o.X + 1, o.Y + 1, FText);
}

} // namespace vistrel
