/*
 * Works out the toolbar's next action from a snapshot of pointer, client size and toolbar state,
 * keeping nothing between calls, so the last edge has to come in with the state.
 */
#include "app/core/CommandAutoHide.h"

namespace vistrel {

int AutoHideHeight(int clientHeight, bool statusBarVisible, int statusBarHeight) {
    return statusBarVisible ? clientHeight - statusBarHeight : clientHeight;
}

TAutoHideAction AutoHideStep(const TAutoHideState& s) {
    TAutoHideAction action;
    action.Edge = s.Edge;
    const int x = s.Mouse.X, y = s.Mouse.Y, w = s.ClientWidth, h = s.ClientHeight;
    const bool inBand = x < AutoHideBand || y < AutoHideBand || x > w - AutoHideBand || y > h - AutoHideBand;
    if (inBand) {
        if (s.ToolbarVisible) return action;
        if (y < AutoHideBand) {
            action = {TAutoHideAction::Float, w, TPoint{0, 0}, teTop};
        } else if (y > h - AutoHideBand) {
            // With a height of 700 and a 40 pixel toolbar the top lies at 652.
            action = {TAutoHideAction::Float, w, TPoint{0, h - s.ToolbarHeight - 8}, teBottom};
        } else if (s.Edge != teNone) {
            action.Kind = TAutoHideAction::ShowAgain;
        }
        return action;
    }
    if (!s.ToolbarVisible) return action;
    // A 40 pixel toolbar at the top stays at y 40 and hides at 41; with teNone it is never hidden.
    if ((s.Edge == teTop && y > s.ToolbarHeight) || (s.Edge == teBottom && y < h - s.ToolbarHeight))
        action.Kind = TAutoHideAction::Hide;
    return action;
}

} // namespace vistrel
