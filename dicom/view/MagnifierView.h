#pragma once
// The magnifier: a paint box with a raised outer edge whose buffer the pane fills
// (an enlarged patch of its image); painting shows the buffer as the pane left it.
#include "platform/graphics/PaintBox32.h"

namespace vistrel {

class TMagnifierView : public TPlmCustomPaintBox32 {
public:
    TMagnifierView();

protected:
    void DoPaintBuffer() override {}
};

} // namespace vistrel
