#pragma once
// The picture formats of this library in the format registry. Each format's unit
// registers itself when it starts; a program linked statically calls
// RegisterPictureFormats at start so that no format is left out with an unused unit.
namespace vistrel {

// JPG and JPEG (TJpegGraphic). Once; later calls change nothing.
void RegisterPictureFormats();

} // namespace vistrel
