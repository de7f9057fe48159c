#pragma once
// TLineProfileForm: the density profile of a line dragged over an image, as an XY plot
// of the pixel values along it ("Linha de densidade (HU)").
#include <functional>
#include <string>

#include "platform/graphics/UiServices.h"
#include "dicom/view/XYPlot.h"

namespace vistrel {

class TDicomAttributes;

// Closing the profile or the plot window puts the active study window's layout back to
// left tool miNone and draw kind dkNone. The main window installs the call (doing
// nothing when no study window is open); unset, closing changes nothing. It never
// throws out of a window's destruction.
std::function<void()>& ResetLayoutToolsHook();
// Runs the hook when set; failures are dropped.
void ResetLayoutTools() noexcept;

class TLineProfileForm : public TUiDialog {
public:
    static constexpr int FormWidth = 602;
    static constexpr int FormHeight = 406;

    // FormCreate.
    TLineProfileForm();
    // FormDestroy.
    ~TLineProfileForm() override;
    std::string DialogName() const override { return "LineProfileForm"; }

    // The plot fills the window; sp_XYLine1 is its series, the other two are not shown.
    TXYPlot sp_XYPlot1;
    TXYLine& sp_XYLine1;
    TXYLine sp_XYLine2;
    TXYLine sp_XYLine3;

    // Set before the window shows: the image's attribute list (not owned) and the end
    // points of the line in image pixels.
    TDicomAttributes* Attributes = nullptr;
    int X1 = 0;
    int Y1 = 0;
    int X2 = 0;
    int Y2 = 0;
    // The window title.
    std::string Caption;

    // Caption the message table's slot 107 (empty), Attributes nil.
    void FormCreate();
    void FormShow() { PlotProfile(); }
    // With Attributes set and distinct end points: caption "(X1,Y1)--(X2,Y2)" and the
    // first n of the n + 1 profile values plotted at x = 0 .. n - 1.
    void PlotProfile();
    void FormDestroy() noexcept { ResetLayoutTools(); }
};

// The pane's call: sets the form's image and line, runs it modally through Ui() and
// returns its result. The caller owns the form and frees it afterwards.
int ShowLineProfileForm(TLineProfileForm& form, TDicomAttributes* attributes, int x1, int y1, int x2, int y2);

} // namespace vistrel
