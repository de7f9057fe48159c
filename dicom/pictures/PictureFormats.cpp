#include "dicom/pictures/PictureFormats.h"

#include "dicom/pictures/PlmJpgGr.h"

namespace vistrel {

void RegisterPictureFormats() { RegisterJpegGraphic(); }

} // namespace vistrel
