// PNG pictures from arbitrary bytes (PictureFuzz.h).
#include "dicom/pictures/PlmPngGr.h"
#include "tests/fuzz/PictureFuzz.h"

// libpng's warnings would ask the user interface for a message box each.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vistrel::SuppressPngWarnings() = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    return vistrel::FuzzPicture<vistrel::TPngGraphic>(bytes, size);
}
