/*
 * Sets up the magnifier with its raised edge and hidden at first.
 */
#include "dicom/view/MagnifierView.h"

namespace vistrel {

TMagnifierView::TMagnifierView() {
    SetRaisedEdge(true);
    Hide();
}

} // namespace vistrel
