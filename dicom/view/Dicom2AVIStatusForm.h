#pragma once
// TDicom2AVIStatusForm ("Status"): the AVI export's window. The caller sets the file name
// and the attribute list of Avi, fills the two size edits with the image's Columns and
// Rows and the progress bar's maximum with the frame count minus 1, and shows it through
// Ui().ShowModal. "Create" writes the movie, "View" opens it, "Close" closes the window.
// The compression, quality and frame-rate controls are shown and do not change the
// file: it is always Microsoft Video 1 at 25 frames per second.
#include <string>
#include <vector>

#include "dicom/pictures/Dicom2AVIStatus.h"
#include "platform/graphics/UiServices.h"

namespace vistrel {

class TDicom2AVIStatusForm : public TUiDialog {
public:
    TDicom2AVIStatusForm() { FormCreate(); }
    std::string DialogName() const override { return "TDicom2AVIStatusForm"; }

    std::string Caption = "Status";
    int ProgressBar1Max = 100;
    int ProgressBar1Position = 0;
    std::string BitBtn1Caption = "Abort";  // no handler
    std::string GroupBox1Caption = "Compression";
    std::vector<std::string> ComboBox1Items = {"Microsoft Video 1", "ShowDialog", "DivX"};
    int ComboBox1ItemIndex = 0;
    std::string TrackBar1Label = "Quality";
    int TrackBar1Position = 75;
    std::string GroupBox2Caption = "Dimensions";
    std::string SpinEdit1Label = "Image Width:";
    std::string SpinEdit1 = "320";  // plain text: checked by "Create"
    std::string SpinEdit2Label = "Image Height:";
    std::string SpinEdit2 = "200";
    std::string GroupBox3Caption = "Frame Rate";
    std::string CheckBox1Caption = "Use DICOM Frame Rate";
    bool CheckBox1 = false;
    std::string SpinEdit3Label = "Frames Per Second";
    std::string SpinEdit3 = "25";
    std::string Edit1Label = "Total Running TIme:";
    std::string Edit1 = "";
    std::string Edit1Note = "(in seconds)";
    std::string Button1Caption = "Create";
    std::string Button2Caption = "View";
    std::string Button3Caption = "Close";

    // The export's state (file name, attribute list, frame size, choice).
    TDicom2AVI Avi;
    // After each frame of "Create" (sender: the form), so the window can paint the bar.
    TNotifyEvent OnProgress;

    // 320, 200, 25 and choice 0.
    void FormCreate();
    // The two edits as whole numbers from 1 to 8192 (else EConvertError, nothing
    // touched), then the export; its exceptions reach the caller.
    void Button1Click();
    // Opens the file (name trimmed) through Ui().OpenUrl as a file URL; nothing without a
    // name. False when nothing could open it.
    bool Button2Click();
    void Button3Click() { ModalResult = mrCancel; }
};

// A file URL of a path (made absolute): "file://" and each part percent-encoded.
std::string FileUrlOf(const std::string& path);

} // namespace vistrel
