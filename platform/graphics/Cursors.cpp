/*
 * Builds the cursor table empty on the first call and shares it.
 */
#include "platform/graphics/Cursors.h"

namespace vistrel {

std::map<TCursor, TCursorPicture>& ScreenCursors() {
    static std::map<TCursor, TCursorPicture> table;
    return table;
}

} // namespace vistrel
