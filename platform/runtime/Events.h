#pragma once
// Events are std::function members, called only when set, sender first.
#include <functional>
#include <utility>

namespace vistrel {

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// Calls `event` with `args` when it is set; returns whether it was called.
template <typename F, typename... Args>
bool Fire(const std::function<F>& event, Args&&... args) {
    if (!event) return false;
    event(std::forward<Args>(args)...);
    return true;
}

} // namespace vistrel
