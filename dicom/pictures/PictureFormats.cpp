/*
 * Puts the TIFF format into the registry first, then JPEG.
 */
#include "dicom/pictures/PictureFormats.h"

#include "dicom/pictures/PlmJpgGr.h"
#include "dicom/pictures/PlmTifGr.h"

namespace vistrel {

void RegisterPictureFormats() {
    RegisterTiffGraphic();
    RegisterJpegGraphic();
}

} // namespace vistrel
