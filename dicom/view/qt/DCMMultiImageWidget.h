#pragma once
// The thumbnail strip's widget: owns its core and shows its picture, with the range bar
// as a child widget at the core's right edge.
#include <memory>

#include "dicom/view/DCMMultiImage.h"
#include "dicom/view/qt/ControlWidget.h"

namespace vistrel {

// Made before the widget base, so the base can take the core.
struct TDCMMultiImageOwner {
    std::unique_ptr<TDCMMultiImage> FStrip = std::make_unique<TDCMMultiImage>();
};

class TDCMMultiImageWidget : private TDCMMultiImageOwner, public TControlWidget {
public:
    explicit TDCMMultiImageWidget(QWidget* parent = nullptr);
    ~TDCMMultiImageWidget() override;

    TDCMMultiImage& Strip() { return *FStrip; }
    TControlWidget& RangeBarWidget() { return *FRangeBarWidget; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void FollowCursor();

    std::unique_ptr<TControlWidget> FRangeBarWidget;
};

} // namespace vistrel
