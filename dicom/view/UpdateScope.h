#pragma once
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
