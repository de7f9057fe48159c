/*
 * Reads the frame size from the two edits, runs the AVI export with its progress passed on to the
 * bar, and opens the finished movie as a file URL.
 */
#include "dicom/view/Dicom2AVIStatusForm.h"

#include <filesystem>

#include "platform/runtime/PercentEncode.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

void TDicom2AVIStatusForm::FormCreate() {
    Avi.FrameWidth = 320;
    Avi.FrameHeight = 200;
    Avi.FramesPerSecond = 25;
    Avi.Compression = acMicrosoftVideo1;
}

void TDicom2AVIStatusForm::Button1Click() {
    const int width = AviFrameSide(SpinEdit1, SpinEdit1Label);
    const int height = AviFrameSide(SpinEdit2, SpinEdit2Label);
    // Set before Create, which reports through it; the bar's position is stored first, so a
    // handler of the form's event reads the new value.
    Avi.OnProgress = [this](int position) {
        ProgressBar1Position = position;
        if (OnProgress) OnProgress(this);
    };
    Avi.Create(width, height);
}

bool TDicom2AVIStatusForm::Button2Click() {
    const std::string name = Trim(Avi.FileName);
    if (name.empty()) return false;
    return Ui().OpenUrl(FileUrlOf(name));
}

std::string FileUrlOf(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) absolute = path;
    std::string url = "file://";
    for (const auto& part : absolute.lexically_normal()) {
        const std::string text = part.string();
        if (text == "/") continue;
        url += "/" + PercentEncode(text);
    }
    return url;
}

} // namespace vistrel
