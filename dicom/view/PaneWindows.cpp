/*
 * Holds one factory pointer for the whole program, null until set; a caller can put the returned
 * one back later.
 */
#include "dicom/view/PaneWindows.h"

namespace vistrel {

namespace {
TPaneWindowFactory* installed = nullptr;
}

TPaneWindowFactory* PaneWindowFactory() { return installed; }

TPaneWindowFactory* SetPaneWindowFactory(TPaneWindowFactory* factory) {
    TPaneWindowFactory* previous = installed;
    installed = factory;
    return previous;
}

} // namespace vistrel
