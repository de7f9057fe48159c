// TIFF pictures from arbitrary bytes (PictureFuzz.h).
#include "dicom/pictures/PlmTifGr.h"
#include "tests/fuzz/PictureFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    return vistrel::FuzzPicture<vistrel::TTiffGraphic>(bytes, size);
}
