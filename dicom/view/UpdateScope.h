#pragma once
// TUpdateScope: a paint box's BeginUpdate held for a scope, for the pane's sources
// (CustomDicomImage*.cpp).
#include "platform/graphics/PaintBox32.h"

namespace vistrel {

// BeginUpdate now, EndUpdate however the scope ends.
class TUpdateScope {
public:
    explicit TUpdateScope(TPlmCustomPaintBox32& control) : control_(control) { control_.BeginUpdate(); }
    ~TUpdateScope() { control_.EndUpdate(); }
    TUpdateScope(const TUpdateScope&) = delete;
    TUpdateScope& operator=(const TUpdateScope&) = delete;

private:
    TPlmCustomPaintBox32& control_;
};

} // namespace vistrel
