#pragma once
// TPlot3DForm: the pixel values of a rectangle of an image as a 3D surface ("Área 3D").
#include <string>

#include "dicom/view/Graph3D.h"
#include "platform/graphics/UiServices.h"

namespace vistrel {

class TDicomAttributes;

class TPlot3DForm : public TUiDialog {
public:
    static constexpr int FormWidth = 825;
    static constexpr int FormHeight = 616;

    TPlot3DForm();
    // FormDestroy.
    ~TPlot3DForm() override;
    std::string DialogName() const override { return "Plot3DForm"; }

    // Fills the window: black data, blue axes, Theta 60, Phi 330, zoom 0.55, the mouse
    // rotates.
    TGraph3D Graph3D1;

    // Set before the window shows: the image's attribute list (not owned) and the
    // rectangle in image pixels (Right and Bottom excluded).
    TDicomAttributes* Attributes = nullptr;
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    // The window title.
    std::string Caption;

    // Caption "3D gray image(Left,Top)--(Right,Bottom)", then FillLines.
    void FormShow();
    // One line per row of the rectangle, its values the current frame's pixel values.
    // Raises for a rectangle less than two pixels wide, past TGraph3D::MaxValues or flat
    // (all values equal); the plot then shows its axes only, and raises no more.
    void FillLines();
    void FormDestroy() noexcept;
};

// The pane's call: sets the form's image and rectangle, runs it modally through Ui() and
// returns its result. The caller owns the form and frees it afterwards.
int ShowPlot3DForm(TPlot3DForm& form, TDicomAttributes* attributes, int left, int top, int right, int bottom);

} // namespace vistrel
