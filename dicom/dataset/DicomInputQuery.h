#pragma once
// The one-line text input that annotations ask for (the text of arrows and text
// objects). The data model sees only this hook; the viewer installs its dialog
// (dicom/view/DicomInputQueryForm.h). Without one, every question keeps its default.
#include <functional>
#include <string>

namespace vistrel {

// Returns the edited text on OK and Default on Cancel, Escape or close.
using TDicomInputBoxHandler =
    std::function<std::string(const std::string& caption, const std::string& prompt, const std::string& defaultText)>;

inline TDicomInputBoxHandler& DicomInputBoxHandler() {
    static TDicomInputBoxHandler handler;
    return handler;
}

// Texts are the data model's 8-bit (Windows-1252) strings.
inline std::string DicomInputBox(const std::string& caption, const std::string& prompt,
                                 const std::string& defaultText) {
    const TDicomInputBoxHandler& handler = DicomInputBoxHandler();
    return handler ? handler(caption, prompt, defaultText) : defaultText;
}

} // namespace vistrel
