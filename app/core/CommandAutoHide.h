#pragma once
// One step of the main window's timer with "Auto ocultar" checked: the hidden toolbar
// floats along the top or bottom edge while the pointer is within 10 pixels of it, and
// hides again once the pointer leaves it.
#include "platform/graphics/GraphicsTypes.h"

namespace vistrel {

inline constexpr int AutoHideBand = 10;

// Where the toolbar was last shown (FToolbarEdge).
enum TToolbarEdge : int { teNone = 0, teTop = 1, teBottom = 4 };

struct TAutoHideState {
    TPoint Mouse;           // client coordinates of the main window
    int ClientWidth = 0;
    // The client height less the status bar's when it is shown (AutoHideHeight).
    int ClientHeight = 0;
    bool ToolbarVisible = false;
    int ToolbarHeight = 0;
    int Edge = teNone;
};

struct TAutoHideAction {
    enum TKind { None, Float, ShowAgain, Hide } Kind = None;
    // For Float: the floating width and place (client coordinates).
    int Width = 0;
    TPoint Place;
    int Edge = teNone;
};

int AutoHideHeight(int clientHeight, bool statusBarVisible, int statusBarHeight);

// Near the left or right edge the toolbar shows again at its last floating place with
// its edge unchanged; before it ever floated those bands do nothing.
TAutoHideAction AutoHideStep(const TAutoHideState& state);

} // namespace vistrel
