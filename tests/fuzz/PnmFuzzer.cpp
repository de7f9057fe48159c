// PBM, PGM and PPM pictures from arbitrary bytes (PictureFuzz.h).
#include "dicom/pictures/PlmPpmGr.h"
#include "tests/fuzz/PictureFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    return vistrel::FuzzPicture<vistrel::TPpmGraphic>(bytes, size);
}
