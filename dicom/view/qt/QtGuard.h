#pragma once
// Slots through the error boundary: connect(button, &QPushButton::clicked, GuardedSlot(f)).
#include <utility>

#include "dicom/view/UiGuard.h"

namespace vistrel {

template <typename F>
auto GuardedSlot(F action) {
    return [action = std::move(action)](auto&&...) noexcept { Guarded(action); };
}

template <typename F>
auto GuardedSilentSlot(F action) {
    return [action = std::move(action)](auto&&...) noexcept { GuardedSilent(action); };
}

} // namespace vistrel
