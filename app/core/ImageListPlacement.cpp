/*
 * Keeps the image list's frame where it is when it does no harm there, else moves it to the work
 * area's top right corner.
 */
#include "app/core/ImageListPlacement.h"

#include <algorithm>

namespace vistrel {

namespace {

bool Overlap(const TRect& a, const TRect& b) {
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

bool Inside(const TRect& inner, const TRect& outer) {
    return inner.Left >= outer.Left && inner.Right <= outer.Right && inner.Top >= outer.Top &&
           inner.Bottom <= outer.Bottom;
}

} // namespace

TPoint ImageListPosition(const TRect& list, const TRect& window, const TRect& work) {
    if (work.IsEmpty() || Inside(list, work) || !Overlap(list, window)) return {list.Left, list.Top};
    // For a work area from 0 to 1000, a list 300 wide gets left 700; one 1200 wide would get -200
    // and is held at 0.
    const int64_t left = std::max<int64_t>(work.Left, int64_t(work.Right) - list.Width());
    return {int(left), work.Top};
}

} // namespace vistrel
