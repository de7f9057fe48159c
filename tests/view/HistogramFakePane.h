#pragma once
// A pane for the histogram tests: a bitmap, a window, and the SetWindow calls it received.
#include <utility>
#include <vector>

#include "dicom/view/DicomHistogramBox.h"

namespace vistrel::test {

class TFakeHistogramPane : public THistogramPane {
public:
    TPlmBitmap32 Bitmap;
    bool HasImage = true;
    int Width = 400;
    int Centre = 40;
    std::vector<std::pair<int, int>> SetWindowCalls;

    const TPlmBitmap32& HistogramBitmap() const override { return Bitmap; }
    bool GetWindow(int& width, int& centre) const override {
        if (!HasImage) return false;
        width = Width;
        centre = Centre;
        return true;
    }
    void SetWindow(int width, int centre) override {
        SetWindowCalls.push_back({width, centre});
        Width = width;
        Centre = centre;
    }
};

} // namespace vistrel::test
