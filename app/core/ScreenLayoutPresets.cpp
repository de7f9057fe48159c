/*
 * Looks a preset up by button tag, checking the range before indexing.
 */
#include "app/core/ScreenLayoutPresets.h"

namespace vistrel {

TLayoutPreset ScreenLayoutPreset(int tag) {
    if (tag < 0 || tag >= int(ScreenLayoutPresets.size())) return {};
    return ScreenLayoutPresets[std::size_t(tag)];
}

} // namespace vistrel
