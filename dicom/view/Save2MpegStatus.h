#pragma once
// TConvert2MpegStatusForm ("Status"): the progress window of an MPEG-1 export, a bar and
// a Cancel button. The caller sets Work and shows it through Ui().ShowModal; the window
// runs Work once it is up and closes when Work returns. Work moves the bar with Step
// between frames, which lets the window's events run (a click on Cancel) and says
// whether to go on. SaveImageAsMpegWithStatus is that caller for a data set's image.
#include <functional>
#include <string>

#include "platform/graphics/UiServices.h"

namespace vistrel {

class TDicomAttributes;

class TConvert2MpegStatusForm : public TUiDialog {
public:
    TConvert2MpegStatusForm() { FormCreate(); }
    std::string DialogName() const override { return "TConvert2MpegStatusForm"; }

    std::string Caption = "Status";
    int ProgressBar1Max = 100;
    int ProgressBar1Position = 0;
    std::string CancelButtonCaption = "Cancel";  // also the Escape key
    bool Cancelled = false;

    // The export, run while the window is shown.
    std::function<void(TConvert2MpegStatusForm&)> Work;
    // Set by the window: runs its pending events, bar and Cancel included.
    std::function<void()> ProcessMessages;

    void FormCreate() { Cancelled = false; }
    void CancelButtonClick() { Cancelled = true; }
    // The bar at position, the events run; false once Cancel was clicked.
    bool Step(int position);
};

// Every frame of the image as an MPEG-1 movie (SaveImageAsMpeg) under the status window:
// the bar's maximum is the frame count minus 1, Cancel stops between frames and leaves no
// movie (or the old one). True when the movie was written; the export's exceptions go on.
// Services that do not run the window (the fallback) write nothing and give false.
bool SaveImageAsMpegWithStatus(TDicomAttributes& attributes, const std::string& fileName);

} // namespace vistrel
