#pragma once
// The probe's one-line hint window: light yellow, a raised outer edge, the text at (1,1)
// of its client area, sized to the text. The pane places, shows and hides it; its widget
// never takes the mouse or the focus.
#include <string>

#include "platform/graphics/Controls.h"

namespace vistrel {

class TDicomHint : public TCustomControl {
public:
    // The window never grows past this on either axis (the text is clipped).
    static constexpr int MaxExtent = 4096;
    // 0x00BBGGRR.
    static constexpr uint32_t HintWinColor = 0xE0FFFF;

    TDicomHint();

    // Stores text, sizes the window to text width + 4 by text height + 4 (measured with
    // Font) and repaints.
    void ShowText(const std::string& text);
    const std::string& Text() const { return FText; }

    // A font of its own, black; the text is drawn in Font.
    TFont FFont;

protected:
    void Paint() override;

private:
    std::string FText;
};

} // namespace vistrel
