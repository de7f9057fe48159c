#pragma once
// The picture formats of this library in the format registry, registered by the
// program's start-up in the order it starts them.
namespace vistrel {

// TIF and TIFF (TTiffGraphic), then JPG and JPEG (TJpegGraphic). Once; later calls
// change nothing.
void RegisterPictureFormats();

} // namespace vistrel
