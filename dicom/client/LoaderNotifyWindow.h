#pragma once
// TLoaderNotifyWindow: the window a loader posts its messages to. Each message
// arrives on the main thread as an OnMessage event (sender: the window).
#include <cstdint>
#include <functional>

#include "dicom/client/LoaderTarget.h"
#include "platform/runtime/Events.h"

namespace vistrel {

// Loader messages; wParam is the loader's NotifyTag.
inline constexpr uint32_t WM_LOADER_DATASET = 5125; // lParam: index of the new data set
inline constexpr uint32_t WM_LOADER_STATUS = 5126;  // lParam 0: StatusText changed; -1: series boundary
inline constexpr uint32_t WM_LOADER_JOBDONE = 5127; // lParam 0

using TLoaderMessageEvent =
    std::function<void(TObject* sender, uint32_t message, int32_t wParam, intptr_t lParam)>;

class TLoaderNotifyWindow : public TObject, public TLoaderTarget {
public:
    ~TLoaderNotifyWindow() override { StopLoaders(); }

    TLoaderMessageEvent OnMessage;
};

} // namespace vistrel
